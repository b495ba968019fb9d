// Monte Carlo study of the delay, phase and gain estimator against the
// Cramér-Rao bound, next to the cross-correlation with a parabolic peak fit.
#ifndef NALVOR_ACCURACY_ESTIMATOR_STUDY_H
#define NALVOR_ACCURACY_ESTIMATOR_STUDY_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace nvacc {

struct SEstimatorPlan {
    std::vector<int> m_Lengths;            // capture lengths N
    std::vector<int> m_Trials;             // trials for each length
    std::vector<double> m_Bands{1.0, 0.5}; // occupied fraction of the band
    // Below 0 dB in finer steps to find where the outliers start.
    std::vector<double> m_SnrDb{-20, -15, -10, -5, 0, 10, 20, 30, 40, 50, 60};
    double m_fMaxDelay = 2.0;       // delay uniform in [-max, max)
    std::vector<int> m_FracLengths; // lengths of the bias-against-fraction table
    int m_nFracTrials = 32;
    double m_fFracSnrDb = 40;
    std::vector<int> m_EdgeDelays{0, 1, 4, 16, 64};    // whole parts of the noiseless table
    std::vector<double> m_EdgeFractions{0, 0.25, 0.5}; // and their fractions
    int m_nEdgeTrials = 32;
    std::uint64_t m_nSeed = 1;
    unsigned m_nThreads = 1;
};

// Bias, std, bound and outliers against SNR; columns in the header line.
void RunSnrTable(const SEstimatorPlan& a_Plan, std::FILE* a_pCsv);

// Delay bias against the fractional part of the delay, steps of 1/64.
void RunFractionTable(const SEstimatorPlan& a_Plan, std::FILE* a_pCsv);

// Noiseless captures: the error left by the samples that one capture holds
// and the other does not, against the delay (whole and fractional parts).
void RunEdgeTable(const SEstimatorPlan& a_Plan, std::FILE* a_pCsv);

} // namespace nvacc

#endif
