// Standard deviations of delay, phase and gain predicted from the measured
// coherence.
//
// Bin k carries information 2 c_k about the phase of the cross spectrum
// there, -phase + 2 pi f_k d; the M bins of a transform of an overlap worth
// L_eff independent samples hold L_eff of them, so
//     J = (2 L_eff / M) sum_k c_k [1, -w_k; -w_k, w_k^2],  w_k = 2 pi f_k,
// and the variances of (phase, delay) are the diagonal of its inverse. The
// gain, a ratio of two energies over the same stretch of signal, varies with
// the noise and, unless both SNRs are equal, with the signal's own energy:
//     4 L_eff var(ln g) = q (1/(1+e2) - 1/(1+e1))^2 + sum_i e_i (2+e_i)/(1+e_i)^2,
// e_i = 1/r_i, q the peakiness of the spectrum (1/b for a flat band b); at
// high SNR the sum is 2 (e1 + e2), taken from the residual.
#ifndef NALVOR_ANALYSIS_UNCERTAINTY_H
#define NALVOR_ANALYSIS_UNCERTAINTY_H

#include "coherence.h"

namespace nalvor_analysis {

struct SStd {
    double m_fTime = 0, m_fPhase = 0, m_fLnGain = 0;
    bool m_bInformed = false; // false: no bin carries any information
};

SStd Uncertainty(const SCoherence& a_Coherence, double a_fEffective);

// The stds of an estimate that weighs every bin of the cross spectrum alike
// (EstTimePhaseGain's: the peak of its whole-band correlation), over a_n
// samples: var(delay) = (M/n) sum w^2 V / (2 (sum w^2 x)^2), var(phase) =
// (M/n) sum V / (2 (sum x)^2), x = g P and V the product's variance of each
// of the M bins; the gain's as Uncertainty gives it.
SStd UniformUncertainty(const SCoherence& a_Coherence, int a_n);

} // namespace nalvor_analysis

#endif
