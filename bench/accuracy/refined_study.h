// Monte Carlo study of the refined estimate (NalvorEstimateRefined) beside the
// export's (NalvorEstimateCore, EstTimePhaseGain's values) and the
// Cramér-Rao bound, and of the standard deviations both report.
#ifndef NALVOR_ACCURACY_REFINED_STUDY_H
#define NALVOR_ACCURACY_REFINED_STUDY_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace nvacc {

struct SRefinedPlan {
    std::vector<int> m_Lengths; // capture lengths N
    std::vector<int> m_Trials;  // trials for each length
    std::vector<double> m_Bands{0.5, 0.8, 1.0};
    std::vector<double> m_SnrDb{-20, -15, -10, -5, 0, 10, 20, 30, 40, 50, 60};
    std::vector<double> m_MaxDelays{2.0, 20.0}; // delay uniform in [-max, max)
    std::uint64_t m_nSeed = 1;
    unsigned m_nThreads = 1;
};

// Bias, std, bound, outliers, flags and reported std / empirical std against
// SNR for both methods; columns in the header line.
void RunRefinedTable(const SRefinedPlan& a_Plan, std::FILE* a_pCsv);

// Noiseless captures, |D| from 0.25 to 20: the error floor of both methods.
void RunRefinedEdgeTable(const SRefinedPlan& a_Plan, std::FILE* a_pCsv);

} // namespace nvacc

#endif
