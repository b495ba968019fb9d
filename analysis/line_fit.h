// Weighted least-squares lines: the local line a block is predicted from, and
// one slope shared by several runs, each with its own offset (the courses of
// a tracked sequence, whose offsets jumped between them).
#ifndef NALVOR_ANALYSIS_LINE_FIT_H
#define NALVOR_ANALYSIS_LINE_FIT_H

#include <cstddef>
#include <vector>

namespace nalvor_analysis {

// A point of a fit; a weight of 0 leaves it out.
struct SFitPoint {
    double m_fT, m_fY, m_fWeight;
    int m_nGroup; // points of one group share an offset
};

struct SLineFit {
    double m_fSlope = 0, m_fSlopeVar = 0; // NaN when the points do not fix a slope
    double m_fChi2 = 0;                   // weighted squared residuals
    int m_nDof = 0;                       // points less fitted parameters
    // One group only: the line's value at the weighted mean time, its
    // variance and that time, for predictions.
    double m_fLevel = 0, m_fLevelVar = 0, m_fMeanT = 0;

    // max(1, chi2 / dof): how much the scatter exceeds the weights' promise.
    double Overdispersion() const;
    // The single-group line at a_fT and the variance of that value.
    double Predict(double a_fT) const { return m_fLevel + m_fSlope * (a_fT - m_fMeanT); }
    double PredictVar(double a_fT) const;
};

// One slope, an offset per group (groups numbered from 0, in any order).
SLineFit FitCommonSlope(const SFitPoint* a_pPoints, std::size_t a_n);

// The fit's slope as a sum over the points, sum_i c_i y_i: c_i = w_i (t_i -
// mean t of its group) / sum_j w_j (t_j - mean t of j's group)^2, 0 for
// points of weight 0 (all 0 when no slope is fixed). With it the slope's
// variance follows for errors that are correlated.
std::vector<double> SlopeCoefficients(const SFitPoint* a_pPoints, std::size_t a_n);

} // namespace nalvor_analysis

#endif
