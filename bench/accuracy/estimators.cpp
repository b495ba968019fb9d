#include "estimators.h"

#include "nalvor.h"

#include <cassert>
#include <cmath>

namespace nvacc {

namespace {

std::vector<Ipp64fc> ToIpp(const std::vector<cd>& a_X) {
    std::vector<Ipp64fc> v(a_X.size());
    for (std::size_t i = 0; i < a_X.size(); ++i)
        v[i] = Ipp64fc{a_X[i].real(), a_X[i].imag()};
    return v;
}

double Energy(const std::vector<cd>& a_X) {
    double fSum = 0;
    for (const cd& z : a_X)
        fSum += std::norm(z);
    return fSum;
}

} // namespace

SEstimate EstimateNalvor(const std::vector<cd>& a_A, const std::vector<cd>& a_B) {
    const std::vector<Ipp64fc> a = ToIpp(a_A), b = ToIpp(a_B);
    SEstimate e;
    const int n = static_cast<int>(a.size());
    e.m_bOk = EstTimePhaseGain(a.data(), b.data(), n, n, &e.m_fTime, &e.m_fPhase, &e.m_fGain, 3) == 0;
    return e;
}

SEstimate EstimateXcorrParabolic(const CRefFft& a_Fft, const std::vector<cd>& a_A, const std::vector<cd>& a_B) {
    const std::size_t nM = a_Fft.Length();
    assert(nM >= 2 * a_A.size() && a_A.size() == a_B.size());
    std::vector<cd> fa(nM, cd(0, 0)), fb(nM, cd(0, 0));
    std::copy(a_A.begin(), a_A.end(), fa.begin());
    std::copy(a_B.begin(), a_B.end(), fb.begin());
    a_Fft.Forward(fa);
    a_Fft.Forward(fb);
    for (std::size_t k = 0; k < nM; ++k)
        fb[k] *= std::conj(fa[k]);
    a_Fft.Inverse(fb); // r[tau] = sum over t of b[t] conj(a[t - tau]), tau taken modulo nM

    std::size_t nPeak = 0;
    for (std::size_t k = 1; k < nM; ++k)
        if (std::abs(fb[k]) > std::abs(fb[nPeak]))
            nPeak = k;
    const double fL = std::abs(fb[(nPeak + nM - 1) % nM]), fC = std::abs(fb[nPeak]);
    const double fR = std::abs(fb[(nPeak + 1) % nM]);
    const double fDen = fL - 2.0 * fC + fR;
    const double fFrac = fDen != 0 ? 0.5 * (fL - fR) / fDen : 0.0;

    SEstimate e;
    e.m_fTime = static_cast<double>(SignedBin(nPeak, nM)) + fFrac;
    e.m_fPhase = std::arg(fb[nPeak]);
    e.m_fGain = std::sqrt(Energy(a_B) / Energy(a_A));
    e.m_bOk = true;
    return e;
}

} // namespace nvacc
