// Estimate_ml_freq: frequency and phase of a single complex tone.
//
// A coarse frequency comes from the strongest bin of the signal's FFT,
// zero-extended to at least four times its length (grid spacing 1/(4n) or
// finer). Each refinement pass then fits the phase slope of the signal's
// autocorrelation r, de-rotated by the current frequency, by weighted least
// squares: for a tone, r[tau] ~ |A|^2 (n - tau) e^(2*pi*i*f0*tau), so
//   sum tau*Im(q) / (2*pi * sum tau^2*Re(q)) ~ f0 - f.
// The phase is re-estimated from the signal de-rotated by the new frequency.
// The autocorrelation comes from the inverse FFT of |X|^2; since the
// transform is at least 4n long the lags 0..n-1 used have no wrap-around.
// Both transforms are pruned to what is read (quarter_spectra.h): the
// forward one runs as four transforms of M/4 points, the inverse as one.
#include "nalvor.h"

#include "circle_constants.h"
#include "estimator_helpers.h"
#include "export_frame.h"
#include "length_limits.h"
#include "quarter_spectra.h"

#include "siglib/fft_engine.h"
#include "siglib/vector_ipp.h"

namespace Vex_NALVOR {
namespace {

using VexSigLib::CVectorIpp;

// Longest signal: beyond it the working vectors cannot all be counted
// (length_limits.h); the transform of 4n samples stays within the largest
// FFT order, and 4n within 32 bits.
constexpr int kMaxLength = kMaxToneLength;
static_assert(4 * static_cast<long long>(kMaxLength) <= (1LL << kFftMaxOrder), "the tone search needs 4n points");

// Frequency and phase of the strongest of the M = 4Q bins in the four planes
// of QuarterSpectra, written to the outputs; a_pMagnitude is scratch of Q.
void WriteCoarseEstimate(const Ipp64fc* a_pPlanes, double* a_pMagnitude, int a_nQ, double* a_pFreq, double* a_pPhase) {
    const int nLen = 4 * a_nQ;
    const int j0 = StrongestBin(a_pPlanes, a_nQ, a_pMagnitude); // lowest index among equal maxima
    ippsPhase_64fc(a_pPlanes + static_cast<long long>(j0 % 4) * a_nQ + j0 / 4, a_pPhase, 1);
    // Bins above the middle are negative frequencies; the middle bin is +0.5.
    const int nBin = j0 > nLen / 2 ? j0 - nLen : j0;
    *a_pFreq = static_cast<double>(nBin) / static_cast<double>(nLen);
}

// q[tau] = r[tau] * e^(-2*pi*i*a_fFreq*tau) into a_pQ, tau = 0 .. a_nLen-1.
void Derotate(const Ipp64fc* a_pR, double a_fFreq, int a_nLen, Ipp64fc* a_pQ) {
    GenerateTone(a_pQ, a_nLen, 1.0, -a_fFreq, 0.0, ippAlgHintNone);
    ippsMul_64fc_I(a_pR, a_pQ, a_nLen);
}

// Buffers of the refinement passes, all of n samples (the first n of the
// longer ones).
struct CPassBuffers {
    const Ipp64fc* m_pSignal; // x
    const Ipp64fc* m_pR;      // autocorrelation r
    Ipp64fc* m_pQ;            // de-rotated autocorrelation q; briefly the tone
    const double* m_pRamp;    // 0, 1, ..., n-1
    double* m_pWeight;        // scratch of the weighted sums
    Ipp64fc* m_pDerotated;    // x times the tone
    int m_nLen;
};

// One pass: corrects *a_pFreq by the phase slope of q, re-estimates the
// phase, and leaves q de-rotated by the new frequency.
void RefinePass(const CPassBuffers& a_B, double* a_pFreq, double* a_pPhase) {
    const int n = a_B.m_nLen;
    double fS1 = 0.0, fS2 = 0.0;
    ippsImag_64fc(a_B.m_pQ, a_B.m_pWeight, n);
    ippsMul_64f_I(a_B.m_pRamp, a_B.m_pWeight, n);
    ippsSum_64f(a_B.m_pWeight, n, &fS1);
    ippsReal_64fc(a_B.m_pQ, a_B.m_pWeight, n);
    ippsMul_64f_I(a_B.m_pRamp, a_B.m_pWeight, n);
    ippsMul_64f_I(a_B.m_pRamp, a_B.m_pWeight, n);
    ippsSum_64f(a_B.m_pWeight, n, &fS2);
    // Not guarded: a zero S2 (n = 1, or an all-zero signal) gives NaN.
    const double f = ((1.0 / kTwoPi) * fS1) / fS2 + *a_pFreq;
    *a_pFreq = f;

    GenerateTone(a_B.m_pQ, n, 1.0, -f, 0.0, ippAlgHintNone);
    // Maximum-likelihood phase at t = 0 of a tone of frequency f.
    Ipp64fc s{0.0, 0.0};
    ippsMul_64fc(a_B.m_pQ, a_B.m_pSignal, a_B.m_pDerotated, n);
    ippsSum_64fc(a_B.m_pDerotated, n, &s);
    ippsPhase_64fc(&s, a_pPhase, 1);
    ippsMul_64fc_I(a_B.m_pR, a_B.m_pQ, n);
}

void EstimateTone(const Ipp64fc* a_pSignal, int a_nLength, int a_nIterations, double* a_pFreq, double* a_pPhase) {
    Require(a_pSignal != nullptr && a_pFreq != nullptr && a_pPhase != nullptr);
    Require(a_nLength >= 1 && a_nLength <= kMaxLength);
    const int n = a_nLength;
    const int k = GetFftOrder(4 * n);
    const int nQ = (1 << k) / 4; // M = 4Q >= 4n points, transformed as four of Q
    CComplexFft fft(k - 2, kFftDivInvByN, ippAlgHintNone);

    // Plane r holds bins 4m + r of X; after the coarse estimate plane 1 takes
    // the inverse, plane 0 a tone, plane 3 r and plane 2 q.
    CVectorIpp<Ipp64fc> planes(4 * nQ);
    QuarterSpectra(fft, a_pSignal, n, nQ, planes.m_pData);
    CVectorIpp<double> real(2 * nQ); // |X|, then |X|^2, then the ramp
    WriteCoarseEstimate(planes.m_pData, real.m_pData, nQ, a_pFreq, a_pPhase);

    Ipp64fc* pR = planes.m_pData + 3LL * nQ;
    Ipp64fc* pQ = planes.m_pData + 2LL * nQ;
    AutocorrelationLags(fft, planes.m_pData, nQ, n, real.m_pData, planes.m_pData + nQ, planes.m_pData, pR);
    Derotate(pR, *a_pFreq, n, pQ);
    for (int t = 0; t < n; ++t)
        real.m_pData[t] = static_cast<double>(t);

    CVectorIpp<double> weight(n);
    CVectorIpp<Ipp64fc> derotated(n);
    const CPassBuffers buffers{a_pSignal, pR, pQ, real.m_pData, weight.m_pData, derotated.m_pData, n};
    for (int i = 0; i < a_nIterations; ++i)
        RefinePass(buffers, a_pFreq, a_pPhase);
}

} // namespace
} // namespace Vex_NALVOR

extern "C" NALVOR_API int NALVOR_CALL Estimate_ml_freq(const Ipp64fc* a_pSignal, int a_nLength, int a_nIterations,
                                                       double* a_pFreq, double* a_pPhase) {
    return Vex_NALVOR::RunFramed(
        [&] { Vex_NALVOR::EstimateTone(a_pSignal, a_nLength, a_nIterations, a_pFreq, a_pPhase); });
}
