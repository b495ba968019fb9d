// Accuracy of the fractional-delay corrector: ShiftTimePhaseGain against the
// exact shift of band-limited signals, and the round trip through
// Compensate, over the fractional delay in steps of 1/256.
#ifndef NALVOR_ACCURACY_SHIFTER_STUDY_H
#define NALVOR_ACCURACY_SHIFTER_STUDY_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace nvacc {

struct SShifterPlan {
    std::vector<double> m_Bands{0.5, 0.8, 0.9}; // occupied fraction of the band
    int m_nLength = 4096;
    int m_nSignals = 8; // realisations per band, shared by all delays
    int m_nSteps = 256; // fractional delays k / m_nSteps
    double m_fWhole = 3.0;
    std::uint64_t m_nSeed = 1;
    unsigned m_nThreads = 1;
};

void RunShifterTable(const SShifterPlan& a_Plan, std::FILE* a_pCsv);

} // namespace nvacc

#endif
