// Delay and phase that best explain the cross spectrum, each bin weighed by
// the information it carries: the maximum of
//     | sum_k c_k / |G_k| * A_k conj(B_k) e^(-2 pi i f_k d) |
// over d near a start, G_k the cross spectrum's magnitude. With c from the
// measured coherence this is the maximum-likelihood delay of two Gaussian
// captures; bins that hold only noise get no weight.
#ifndef NALVOR_ANALYSIS_DELAY_FIT_H
#define NALVOR_ANALYSIS_DELAY_FIT_H

#include "coherence.h"

namespace nalvor_analysis {

struct SFit {
    double m_fTime = 0;
    double m_fPhase = 0; // in [-pi, pi)
    bool m_bOk = false;  // false: no maximum within half a sample of the start
};

SFit FitDelayPhase(const SSpectrumPair& a_Spectra, const SCoherence& a_Coherence, double a_fStart);

} // namespace nalvor_analysis

#endif
