// Monte Carlo study of what moves: the refined estimate with a frequency
// offset between the captures, against the Cramér-Rao bound, and the drift
// rates of tracks whose blocks overlap, against their reported stds.
#ifndef NALVOR_ACCURACY_DRIFT_STUDY_H
#define NALVOR_ACCURACY_DRIFT_STUDY_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace nvacc {

struct SDriftPlan {
    int m_nLength = 65536;     // capture length of the offset table
    int m_nOffsetTrials = 100; // trials a point
    std::vector<double> m_SnrDb{20, 40, 60};
    std::vector<double> m_Offsets{0.0, 1e-6, 4e-6}; // cycles per sample
    double m_fBand = 0.5;
    int m_nBlock = 4096, m_nBlocks = 16; // tracks of the overlap table
    int m_nTrackTrials = 300;
    double m_fTrackSnrDb = 10;
    std::uint64_t m_nSeed = 1;
    unsigned m_nThreads = 1;
};

// Delay, phase, ln gain and offset: rms over the bound and over the reported
// std, the share flagged freq_offset and change_within; noise on both.
void RunOffsetTable(const SDriftPlan& a_Plan, std::FILE* a_pCsv);

// Static tracks at hop = block, block/2 and block/4: the rates' rms over
// their reported rms std, as NalvorSummarizeDriftOverlapped and
// NalvorSummarizeDrift (blocks taken as independent) give it.
void RunOverlapTable(const SDriftPlan& a_Plan, std::FILE* a_pCsv);

} // namespace nvacc

#endif
