// Statistics of phases on the circle: a phase and the same phase plus a turn
// are one value, so means and differences are taken of unit vectors.
#ifndef NALVOR_ANALYSIS_CIRCULAR_H
#define NALVOR_ANALYSIS_CIRCULAR_H

#include <cstddef>

namespace nalvor_analysis {

// a_f moved by whole turns into [-pi, pi).
double WrapPhase(double a_f);

struct SCircularMean {
    double m_fMean;      // rad, in [-pi, pi); NaN when the vectors cancel
    double m_fResultant; // length of the weighted mean vector, 0..1
};

// The direction of the weighted sum of unit vectors e^(j*phase); entries of
// weight 0 take no part.
SCircularMean WeightedCircularMean(const double* a_pPhases, const double* a_pWeights, std::size_t a_n);

} // namespace nalvor_analysis

#endif
