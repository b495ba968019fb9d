// Whether the path changed within the capture: the stretches of the overlap
// (frequency_offset.h) measure phase, delay and gain each on its own stretch
// of time, and a path that stepped part way through splits them into two
// groups that disagree beyond their noise.
//
// For each quantity and each place between two stretches, a step there is
// fitted beside the quantity's own model (a line for the phase, whose slope
// is the frequency offset, and for the delay, which a large offset leaves
// with a slope of about 5e-4 times it per sample; a constant for the gain)
// and the fall of
// the weighted squared residuals it brings, a chi-square of one degree of
// freedom for a path that did not change, is taken. The largest over places
// and quantities beyond 6^2, over the step's residual scatter where that is
// above the stds (a quantity that wanders is not a step), is a change,
// placed between those stretches. The phase is tested while a stretch's
// std is below half a radian, as its unwrapping from stretch to stretch
// needs.
// Each stretch's variance is the whole overlap's over the stretch's share of
// the information (from its length and the signal it holds), plus (1e-6)^2
// for what the refinement leaves without noise.
#ifndef NALVOR_ANALYSIS_CHANGE_WITHIN_H
#define NALVOR_ANALYSIS_CHANGE_WITHIN_H

#include "frequency_offset.h"

namespace nalvor_analysis {

struct SChange {
    bool m_bFound = false;
    double m_fAt = 0;     // overlap samples: where the step is placed
    double m_fSigmas = 0; // the step's size in its stds, of the largest
};

// a_fPhaseVar, a_fTimeVar, a_fLnGainVar: variances of the whole overlap's
// estimates; a_fCoherence: its measured coherence over the occupied band.
SChange FindChange(const SStretches& a_S, double a_fPhaseVar, double a_fTimeVar, double a_fLnGainVar,
                   double a_fCoherence);

} // namespace nalvor_analysis

#endif
