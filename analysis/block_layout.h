// Where the blocks of a track and the pieces of a long window lie, and what
// an estimate costs in memory: the rules every caller of the library shares.
// Each throws CEstimateError for arguments it refuses.
#ifndef NALVOR_ANALYSIS_BLOCK_LAYOUT_H
#define NALVOR_ANALYSIS_BLOCK_LAYOUT_H

#include "nalvor_analysis.h"

#include <cstdint>
#include <vector>

namespace nalvor_analysis {

std::vector<NalvorBlock> LayBlocks(std::int64_t a_nTotal, std::int64_t a_nBlock, std::int64_t a_nHop,
                                   double a_fSampleRate);

// The short last block's length from a_nStart, or 0 when it is left out.
std::int64_t ShortBlock(std::int64_t a_nStart, std::int64_t a_nTotal, std::int64_t a_nBlock);

double BlockTime(std::int64_t a_nStart, std::int64_t a_nSamples, double a_fSampleRate, std::int64_t a_nHop);

std::vector<NalvorBlock> SplitWindow(std::int64_t a_nCount, std::int64_t a_nLimit);

int ChooseMethod(int a_nRequested, int a_nPasses);

struct SEstimateMemory {
    std::int64_t m_nWorking, m_nCached;
};

SEstimateMemory EstimateMemory(std::int64_t a_n);

int EstimatesInFlight(std::int64_t a_n, std::int64_t a_nCallerBytes, std::int64_t a_nBudget, int a_nThreads);

} // namespace nalvor_analysis

#endif
