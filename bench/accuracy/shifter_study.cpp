#include "shifter_study.h"

#include "band_signal.h"
#include "monte_carlo.h"
#include "nalvor.h"

#include <algorithm>
#include <cmath>

namespace nvacc {

namespace {

constexpr double kPhase = 0.7, kGain = 1.3; // applied along, to check the rotation and scaling too

// Error energy, reference energy and largest error magnitude over a range.
struct SErrorSum {
    double m_fErr = 0, m_fRef = 0, m_fWorst = 0;
    long long m_nSamples = 0;
    bool m_bFailed = false;
    void Add(const std::vector<Ipp64fc>& a_Out, const std::vector<cd>& a_Ref, long long a_nFrom, long long a_nTo) {
        for (long long m = std::max(a_nFrom, 0LL); m <= a_nTo && m < static_cast<long long>(a_Ref.size()); ++m) {
            const std::size_t i = static_cast<std::size_t>(m);
            const double fE = std::abs(cd(a_Out[i].re, a_Out[i].im) - a_Ref[i]);
            m_fErr += fE * fE;
            m_fRef += std::norm(a_Ref[i]);
            m_fWorst = std::max(m_fWorst, fE);
            ++m_nSamples;
        }
    }
    double RmsDb() const { return m_bFailed ? NAN : 10.0 * std::log10(m_fErr / m_fRef); }
    double WorstDb() const {
        return m_bFailed ? NAN : 20.0 * std::log10(m_fWorst / std::sqrt(m_fRef / static_cast<double>(m_nSamples)));
    }
};

std::vector<Ipp64fc> ToIpp(const std::vector<cd>& a_X) {
    std::vector<Ipp64fc> v(a_X.size());
    for (std::size_t i = 0; i < a_X.size(); ++i)
        v[i] = Ipp64fc{a_X[i].real(), a_X[i].imag()};
    return v;
}

// Shift of one signal by a_fT, compared with the exact shift on the samples
// the shifter reports valid; then Compensate with the same values, compared
// with the input where neither pass saw the zeros beyond the ends.
void ShiftAndBack(const CRefFft& a_Fft, const std::vector<cd>& a_Spectrum, int a_n, double a_fT, SErrorSum& a_Shift,
                  SErrorSum& a_Round) {
    const std::size_t nStart = (a_Fft.Length() - static_cast<std::size_t>(a_n)) / 2;
    const std::vector<cd> x = DelayedCrop(a_Fft, a_Spectrum, 0.0, cd(1, 0), nStart, static_cast<std::size_t>(a_n));
    const std::vector<cd> exact =
        DelayedCrop(a_Fft, a_Spectrum, a_fT, std::polar(kGain, kPhase), nStart, static_cast<std::size_t>(a_n));
    const std::vector<Ipp64fc> in = ToIpp(x);
    std::vector<Ipp64fc> shifted(in.size()), back(in.size());
    int nHead = 0, nTail = 0;
    if (ShiftTimePhaseGain(in.data(), a_n, a_fT, kPhase, kGain, shifted.data(), &nHead, &nTail) != 0) {
        a_Shift.m_bFailed = a_Round.m_bFailed = true;
        return;
    }
    a_Shift.Add(shifted, exact, nHead, a_n - 1 - nTail);
    const int nPad = 2 * (13 + static_cast<int>(std::ceil(std::fabs(a_fT))));
    if (Compensate(shifted.data(), a_n, a_fT, kPhase, kGain, back.data(), nPad) != 0) {
        a_Round.m_bFailed = true;
        return;
    }
    // Output m of a shift by t reads inputs m - ceil(t) - 11 .. m - ceil(t) + 12;
    // two passes (t, then -t) are clean from c1 + c2 + 22 to n - 25 + c1 + c2.
    const long long nC = static_cast<long long>(std::ceil(a_fT)) + static_cast<long long>(std::ceil(-a_fT));
    a_Round.Add(back, x, nC + 22, a_n - 25 + nC);
}

} // namespace

void RunShifterTable(const SShifterPlan& a_Plan, std::FILE* a_pCsv) {
    std::fprintf(a_pCsv, "band,delay,operation,signals,samples,rms_db,worst_db\n");
    const CRefFft fft(2 * static_cast<std::size_t>(a_Plan.m_nLength));
    for (std::size_t iB = 0; iB < a_Plan.m_Bands.size(); ++iB) {
        std::vector<std::vector<cd>> spectra;
        for (int r = 0; r < a_Plan.m_nSignals; ++r) {
            CRng rng = MakeRng(a_Plan.m_nSeed, 4, iB, static_cast<std::uint64_t>(r));
            spectra.push_back(MakeBandSpectrum(fft, a_Plan.m_Bands[iB], rng));
        }
        const std::size_t nSteps = static_cast<std::size_t>(a_Plan.m_nSteps);
        std::vector<SErrorSum> shift(nSteps), round(nSteps);
        ParallelFor(nSteps, a_Plan.m_nThreads, [&](std::size_t k) {
            const double fT = a_Plan.m_fWhole + static_cast<double>(k) / static_cast<double>(nSteps);
            for (const std::vector<cd>& spectrum : spectra)
                ShiftAndBack(fft, spectrum, a_Plan.m_nLength, fT, shift[k], round[k]);
        });
        for (std::size_t k = 0; k < nSteps; ++k) {
            const double fT = a_Plan.m_fWhole + static_cast<double>(k) / static_cast<double>(nSteps);
            std::fprintf(a_pCsv, "%g,%.8f,shift,%d,%lld,%.2f,%.2f\n", a_Plan.m_Bands[iB], fT, a_Plan.m_nSignals,
                         shift[k].m_nSamples, shift[k].RmsDb(), shift[k].WorstDb());
            std::fprintf(a_pCsv, "%g,%.8f,round_trip,%d,%lld,%.2f,%.2f\n", a_Plan.m_Bands[iB], fT, a_Plan.m_nSignals,
                         round[k].m_nSamples, round[k].RmsDb(), round[k].WorstDb());
        }
        std::fflush(a_pCsv);
    }
}

} // namespace nvacc
