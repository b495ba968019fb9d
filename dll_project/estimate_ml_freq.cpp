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
// forward one runs as four transforms of M/4 points, one after the other into
// one buffer, the inverse as one. The passes never write a tone out: its sums
// are taken chunk by chunk against a short table (tone_sums.h), one read of r
// and one of x per pass.
#include "nalvor.h"

#include "circle_constants.h"
#include "estimator_helpers.h"
#include "export_frame.h"
#include "length_limits.h"
#include "quarter_spectra.h"
#include "tone_sums.h"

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

// Frequency and phase of the strongest of the M = 4Q bins, written to the outputs.
void WriteCoarseEstimate(const CStrongestBin& a_Best, int a_nQ, double* a_pFreq, double* a_pPhase) {
    const int nLen = 4 * a_nQ;
    const int j0 = a_Best.Index();
    const Ipp64fc v = a_Best.Value();
    ippsPhase_64fc(&v, a_pPhase, 1);
    // Bins above the middle are negative frequencies; the middle bin is +0.5.
    const int nBin = j0 > nLen / 2 ? j0 - nLen : j0;
    *a_pFreq = static_cast<double>(nBin) / static_cast<double>(nLen);
}

// Buffers of the refinement passes: the signal x and its autocorrelation r,
// n samples each, the table and anchors of the current tone (tone_sums.h),
// and n samples for the products that a frequency which is not a number
// leaves behind.
struct CPassBuffers {
    const Ipp64fc* m_pSignal;
    const Ipp64fc* m_pR;
    Ipp64fc* m_pTable;
    Ipp64fc* m_pAnchors;
    Ipp64fc* m_pQ;
    int m_nLen;
};

// Sums of t * Im(q[t]) and t^2 * Re(q[t]) of a written-out q.
void PlainSlopeSums(const Ipp64fc* a_pQ, int a_nLen, double* a_pS1, double* a_pS2) {
    double fS1 = 0.0, fS2 = 0.0;
    for (int t = 0; t < a_nLen; ++t) {
        const double fT = static_cast<double>(t);
        fS1 += a_pQ[t].im * fT;
        fS2 += a_pQ[t].re * fT * fT;
    }
    *a_pS1 = fS1;
    *a_pS2 = fS2;
}

// The slope fit's correction of a_fFreq. Not guarded: a zero S2 (n = 1, or
// an all-zero signal) gives NaN.
double Corrected(double a_fFreq, double a_fS1, double a_fS2) { return ((1.0 / kTwoPi) * a_fS1) / a_fS2 + a_fFreq; }

// Once the frequency is not a number there is no tone to de-rotate by; the
// passes go on with what the last tone left, q = r * w, each taking its
// phase from the sum of q * x and multiplying q by r once more, so that the
// estimate stays what it always was: NaN, or infinite, with that phase.
void PassesWithoutTone(const CPassBuffers& a_B, int a_nPasses, double* a_pFreq, double* a_pPhase) {
    const int n = a_B.m_nLen;
    ToneProduct(a_B.m_pR, n, a_B.m_pTable, a_B.m_pAnchors, a_B.m_pQ);
    for (int i = 0; i < a_nPasses; ++i) {
        if (i > 0) {
            double fS1 = 0.0, fS2 = 0.0;
            PlainSlopeSums(a_B.m_pQ, n, &fS1, &fS2);
            *a_pFreq = Corrected(*a_pFreq, fS1, fS2);
        }
        Ipp64fc s{0.0, 0.0};
        for (int t = 0; t < n; ++t) {
            const Ipp64fc q = a_B.m_pQ[t], x = a_B.m_pSignal[t];
            s.re += q.re * x.re - q.im * x.im;
            s.im += q.re * x.im + q.im * x.re;
        }
        ippsPhase_64fc(&s, a_pPhase, 1);
        ippsMul_64fc_I(a_B.m_pR, a_B.m_pQ, n);
    }
}

// The refinement passes (at least one) from the coarse *a_pFreq. Each corrects the
// frequency by the phase slope of q = r * e^(-2*pi*i*f*t), f the current
// frequency, and re-estimates the phase at t = 0 by maximum likelihood, from
// the sum of x * e^(-2*pi*i*f*t) at the new one.
void Refine(CPassBuffers a_B, int a_nPasses, double* a_pFreq, double* a_pPhase) {
    Ipp64fc table[kToneChunk]; // on the stack of the passes alone
    a_B.m_pTable = table;
    const int n = a_B.m_nLen;
    ChunkedTone(-*a_pFreq, n, a_B.m_pTable, a_B.m_pAnchors); // the coarse frequency is finite
    for (int i = 0; i < a_nPasses; ++i) {
        double fS1 = 0.0, fS2 = 0.0;
        SlopeSums(a_B.m_pR, n, a_B.m_pTable, a_B.m_pAnchors, &fS1, &fS2);
        const double f = Corrected(*a_pFreq, fS1, fS2);
        *a_pFreq = f;
        if (!ChunkedTone(-f, n, a_B.m_pTable, a_B.m_pAnchors)) {
            PassesWithoutTone(a_B, a_nPasses - i, a_pFreq, a_pPhase);
            return;
        }
        Ipp64fc s = ToneSum(a_B.m_pSignal, n, a_B.m_pTable, a_B.m_pAnchors);
        ippsPhase_64fc(&s, a_pPhase, 1);
    }
}

void EstimateTone(const Ipp64fc* a_pSignal, int a_nLength, int a_nIterations, double* a_pFreq, double* a_pPhase) {
    Require(a_pSignal != nullptr && a_pFreq != nullptr && a_pPhase != nullptr);
    Require(a_nLength >= 1 && a_nLength <= kMaxLength);
    const int n = a_nLength;
    const int k = GetFftOrder(4 * n);
    const int nQ = (1 << k) / 4; // M = 4Q >= 4n points, transformed as four of Q
    CComplexFft fft(k - 2, kFftDivInvByN, ippAlgHintNone);

    // The planes in turn, then the inverse, then the products q of a
    // frequency that is not a number; |X|^2 of the planes 0 and 2, then the
    // anchors of the current tone; the lags r.
    CVectorIpp<Ipp64fc> plane(nQ);
    CVectorIpp<double> power(2 * nQ);
    CVectorIpp<Ipp64fc> lags(n);
    CStrongestBin best;
    for (int r = 0; r < 4; ++r) {
        QuarterPlane(fft, a_pSignal, n, nQ, r, plane.m_pData);
        best.Offer(plane.m_pData, nQ, r);
        if (r % 2 == 0)
            ippsPowerSpectr_64fc(plane.m_pData, power.m_pData + static_cast<long long>(r / 2) * nQ, nQ);
    }
    WriteCoarseEstimate(best, nQ, a_pFreq, a_pPhase);

    if (a_nIterations <= 0)
        return;
    AutocorrelationLags(fft, power.m_pData, nQ, n, plane.m_pData, lags.m_pData);
    // The anchors (at most Q) take the powers' place, q the plane's; Refine
    // brings the table.
    const CPassBuffers buffers{
        a_pSignal, lags.m_pData, nullptr, reinterpret_cast<Ipp64fc*>(power.m_pData), plane.m_pData, n};
    Refine(buffers, a_nIterations, a_pFreq, a_pPhase);
}

} // namespace
} // namespace Vex_NALVOR

extern "C" NALVOR_API int NALVOR_CALL Estimate_ml_freq(const Ipp64fc* a_pSignal, int a_nLength, int a_nIterations,
                                                       double* a_pFreq, double* a_pPhase) {
    return Vex_NALVOR::RunFramed(
        [&] { Vex_NALVOR::EstimateTone(a_pSignal, a_nLength, a_nIterations, a_pFreq, a_pPhase); });
}
