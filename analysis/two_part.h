// A capture of two parts (a reference part, then a measurement part): the
// change of the path from one part to the other, from their two estimates.
#ifndef NALVOR_ANALYSIS_TWO_PART_H
#define NALVOR_ANALYSIS_TWO_PART_H

#include "nalvor_analysis.h"

namespace nalvor_analysis {

// Throws CEstimateError for a value that is not finite.
NalvorTwoPart CombineTwoPart(const NalvorEstimate& a_Ref, const NalvorEstimate& a_Meas, double a_fTimeCorrection,
                             double a_fPhaseCorrection, double a_fGainCorrection);

} // namespace nalvor_analysis

#endif
