#include "band_signal.h"

#include <cmath>

namespace nvacc {

namespace {

std::uint64_t SplitMix(std::uint64_t a_nX) {
    a_nX += 0x9E3779B97F4A7C15ull;
    a_nX = (a_nX ^ (a_nX >> 30)) * 0xBF58476D1CE4E5B9ull;
    a_nX = (a_nX ^ (a_nX >> 27)) * 0x94D049BB133111EBull;
    return a_nX ^ (a_nX >> 31);
}

} // namespace

CRng MakeRng(std::uint64_t a_nSeed, std::uint64_t a_nKey1, std::uint64_t a_nKey2, std::uint64_t a_nKey3) {
    std::uint64_t h = SplitMix(a_nSeed);
    h = SplitMix(h ^ a_nKey1);
    h = SplitMix(h ^ a_nKey2);
    h = SplitMix(h ^ a_nKey3);
    return CRng(h);
}

std::vector<cd> MakeBandSpectrum(const CRefFft& a_Fft, double a_fBand, CRng& a_Rng) {
    const std::size_t nL = a_Fft.Length();
    std::vector<cd> spectrum(nL, cd(0, 0));
    std::vector<std::size_t> inBand;
    for (std::size_t k = 0; k < nL; ++k) {
        const double fF = static_cast<double>(SignedBin(k, nL)) / static_cast<double>(nL);
        if (k != nL / 2 && std::fabs(fF) < 0.5 * a_fBand)
            inBand.push_back(k);
    }
    // Bins of power L^2/K make E|s[t]|^2 = 1 after the inverse's 1/L.
    const double fSigma = static_cast<double>(nL) / std::sqrt(2.0 * static_cast<double>(inBand.size()));
    std::normal_distribution<double> g(0.0, fSigma);
    for (std::size_t k : inBand) {
        const double fRe = g(a_Rng);
        spectrum[k] = cd(fRe, g(a_Rng));
    }
    return spectrum;
}

std::vector<cd> DelayedCrop(const CRefFft& a_Fft, const std::vector<cd>& a_Spectrum, double a_fDelay, cd a_Factor,
                            std::size_t a_nStart, std::size_t a_nCount) {
    const std::size_t nL = a_Fft.Length();
    const double fTwoPi = 6.283185307179586;
    std::vector<cd> work(nL);
    for (std::size_t k = 0; k < nL; ++k) {
        if (a_Spectrum[k] == cd(0, 0)) {
            work[k] = 0;
            continue;
        }
        const double fAngle = -fTwoPi * static_cast<double>(SignedBin(k, nL)) * a_fDelay / static_cast<double>(nL);
        work[k] = a_Factor * a_Spectrum[k] * std::polar(1.0, fAngle);
    }
    a_Fft.Inverse(work);
    return std::vector<cd>(work.begin() + static_cast<std::ptrdiff_t>(a_nStart),
                           work.begin() + static_cast<std::ptrdiff_t>(a_nStart + a_nCount));
}

void AddNoise(std::vector<cd>& a_Signal, double a_fPower, CRng& a_Rng) {
    std::normal_distribution<double> g(0.0, std::sqrt(0.5 * a_fPower));
    for (cd& z : a_Signal) {
        const double fRe = g(a_Rng);
        z += cd(fRe, g(a_Rng));
    }
}

} // namespace nvacc
