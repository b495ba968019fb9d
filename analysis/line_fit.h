// Weighted least-squares lines: the local line a block is predicted from, and
// one slope shared by several runs, each with its own offset (the courses of
// a tracked sequence, whose offsets jumped between them).
#ifndef NALVOR_ANALYSIS_LINE_FIT_H
#define NALVOR_ANALYSIS_LINE_FIT_H

#include <cstddef>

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

} // namespace nalvor_analysis

#endif
