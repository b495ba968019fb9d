// The two delay, phase and gain estimators the study compares, with one
// calling convention: b[m] ~ gain e^(i phase) a(m - time).
#ifndef NALVOR_ACCURACY_ESTIMATORS_H
#define NALVOR_ACCURACY_ESTIMATORS_H

#include "ref_fft.h"

#include <vector>

namespace nvacc {

struct SEstimate {
    double m_fTime = 0;
    double m_fPhase = 0;
    double m_fGain = 0;
    bool m_bOk = false;
};

// The library's EstTimePhaseGain with 3 refinement passes.
SEstimate EstimateNalvor(const std::vector<cd>& a_A, const std::vector<cd>& a_B);

// What users most often write instead: the linear cross-correlation by FFT
// (a_Fft of at least twice the length, so it does not wrap), the largest
// magnitude, and a parabola through it and its two neighbours for the
// fraction. Phase is the argument of the correlation at the peak sample;
// gain is the square root of the energy ratio, as in the library.
SEstimate EstimateXcorrParabolic(const CRefFft& a_Fft, const std::vector<cd>& a_A, const std::vector<cd>& a_B);

} // namespace nvacc

#endif
