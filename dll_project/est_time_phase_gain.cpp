// EstTimePhaseGain: delay, phase and gain of signal b relative to signal a.
//
// A delay of D samples multiplies the spectrum by a phase ramp that is linear
// in frequency, so the cross spectrum C = A * conj(B), read across frequency
// from -N/2 to N/2-1, is a complex exponential of D/N cycles per bin. The
// tone estimator finds that frequency (hence D) and its phase; the phase at
// frequency 0 is that of a minus that of b. The gain is the square root of
// the energy ratio.
#include "nalvor.h"

#include "circle_constants.h"
#include "estimator_helpers.h"
#include "export_frame.h"
#include "length_limits.h"

#include "siglib/fft_engine.h"
#include "siglib/vector_ipp.h"

#include <cmath>

namespace Vex_NALVOR {
namespace {

using VexSigLib::CVectorIpp;
using CComplexFft = VexSigLib::CFftC<FFTSpec_C_64fc>;

// Longest common length: beyond it the working vectors cannot all be counted
// (length_limits.h). The tone estimator runs on N samples, N the power of two
// at or above it, and searches 4N points, within the largest FFT order.
constexpr int kMaxLength = kMaxEstimateLength;
static_assert(8 * static_cast<long long>(kMaxLength) <= (1LL << kFftMaxOrder), "the tone search needs 4N points");

// -a_fTheta - pi*a_fTime reduced to [-pi, pi): the fitted exponential's phase
// at frequency 0, negated. NaN stays NaN.
double PhaseAtFrequencyZero(double a_fTheta, double a_fTime) {
    double p = -a_fTheta - kPi * a_fTime;
    if (p >= 0)
        p = p - kTwoPi * std::trunc(p / kTwoPi);
    else
        p = p + kTwoPi * (1.0 - std::trunc(p / kTwoPi));
    if (p >= kPi)
        p = p - kTwoPi;
    return p;
}

// Sum of |x[t]|^2 over a_nLen samples; a_pScratch holds a_nLen doubles.
double Energy(const Ipp64fc* a_pX, double* a_pScratch, int a_nLen) {
    double fSum = 0.0;
    ippsPowerSpectr_64fc(a_pX, a_pScratch, a_nLen);
    ippsSum_64f(a_pScratch, a_nLen, &fSum);
    return fSum;
}

// C = A * conj(B) into a_pC[0 .. N-1], and its first N/2 samples once more
// after them, in one pass.
void CrossSpectrum(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_nN, Ipp64fc* a_pC) {
    for (int i = 0; i < a_nN; ++i) {
        const Ipp64fc a = a_pA[i], b = a_pB[i];
        const Ipp64fc c{a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
        a_pC[i] = c;
        if (i < a_nN / 2) // nothing for N = 1
            a_pC[a_nN + i] = c;
    }
}

void EstimateTimePhaseGain(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_nLength1, int a_nLength2, double* a_pTime,
                           double* a_pPhase, double* a_pGain, int a_nIterations) {
    Require(a_pA != nullptr && a_pB != nullptr && a_pTime != nullptr && a_pPhase != nullptr && a_pGain != nullptr);
    const int n = a_nLength1 <= a_nLength2 ? a_nLength1 : a_nLength2;
    Require(n >= 1 && n <= kMaxLength);
    const int k = GetFftOrder(n);
    const int nN = 1 << k;

    // C[0..N-1] followed by C[0..N/2-1]: the N samples from N/2 on run from
    // frequency -N/2 through 0 (at N/2) to N/2-1, with no separate copy.
    CVectorIpp<Ipp64fc> cross(nN + nN / 2);
    {
        // The two spectra and the transform's work buffer go before the tone
        // estimator's buffers come.
        CComplexFft fft(k, kFftDivInvByN, ippAlgHintNone);
        ippsZero_64fc(cross.m_pData, nN);
        ippsCopy_64fc(a_pA, cross.m_pData, n);
        CVectorIpp<Ipp64fc> first(nN);
        fft.FFTFwd(cross.m_pData, first.m_pData);
        ippsCopy_64fc(a_pB, cross.m_pData, n); // samples n..N-1 are still zero
        CVectorIpp<Ipp64fc> second(nN);
        fft.FFTFwd(cross.m_pData, second.m_pData);
        CrossSpectrum(first.m_pData, second.m_pData, nN, cross.m_pData);
    }

    double fFreq = 0.0, fTheta = 0.0;
    ThrowIfFailed(Estimate_ml_freq(cross.m_pData + nN / 2, nN, a_nIterations, &fFreq, &fTheta));
    const double fTime = nN * fFreq;
    *a_pTime = fTime;
    *a_pPhase = PhaseAtFrequencyZero(fTheta, fTime);

    CVectorIpp<double> power(n);
    const double fEnergyA = Energy(a_pA, power.m_pData, n);
    const double fEnergyB = Energy(a_pB, power.m_pData, n);
    *a_pGain = std::sqrt(fEnergyB / fEnergyA);
}

} // namespace
} // namespace Vex_NALVOR

extern "C" NALVOR_API int NALVOR_CALL EstTimePhaseGain(const Ipp64fc* a_pSignal1, const Ipp64fc* a_pSignal2,
                                                       int a_nLength1, int a_nLength2, double* a_pTime,
                                                       double* a_pPhase, double* a_pGain, int a_nIterations) {
    return Vex_NALVOR::RunFramed([&] {
        Vex_NALVOR::EstimateTimePhaseGain(a_pSignal1, a_pSignal2, a_nLength1, a_nLength2, a_pTime, a_pPhase, a_pGain,
                                          a_nIterations);
    });
}
