// Where the blocks of a track and the pieces of a long window lie, and what
// an estimate costs in memory: the rules every caller of the library shares.
// Each throws CEstimateError for arguments it refuses.
#ifndef NALVOR_ANALYSIS_BLOCK_LAYOUT_H
#define NALVOR_ANALYSIS_BLOCK_LAYOUT_H

#include "nalvor_analysis.h"

#include <cstdint>

namespace nalvor_analysis {

// The layout of a track, counted without being laid: block i of Count().
class CBlockLayout {
public:
    // Throws CEstimateError for a layout it refuses.
    CBlockLayout(std::int64_t a_nTotal, std::int64_t a_nBlock, std::int64_t a_nHop, double a_fSampleRate);
    std::int64_t Count() const { return m_nWhole + (m_nShort > 0 ? 1 : 0); }
    NalvorBlock Block(std::int64_t a_i) const;

private:
    std::int64_t m_nBlock, m_nHop, m_nWhole, m_nShort;
    double m_fSampleRate;
};

// The short last block's length from a_nStart, or 0 when it is left out.
std::int64_t ShortBlock(std::int64_t a_nStart, std::int64_t a_nTotal, std::int64_t a_nBlock);

double BlockTime(std::int64_t a_nStart, std::int64_t a_nSamples, double a_fSampleRate, std::int64_t a_nHop);

// The pieces of a window, counted without being laid: piece i of Count().
class CWindowSplit {
public:
    CWindowSplit(std::int64_t a_nCount, std::int64_t a_nLimit);
    std::int64_t Count() const { return m_nPieces; }
    NalvorBlock Piece(std::int64_t a_i) const;

private:
    std::int64_t Start(std::int64_t a_i) const;
    std::int64_t m_nCount, m_nPieces;
};

int ChooseMethod(int a_nRequested, int a_nPasses);

struct SEstimateMemory {
    std::int64_t m_nWorking, m_nCached;
};

SEstimateMemory EstimateMemory(std::int64_t a_n);

int EstimatesInFlight(std::int64_t a_n, std::int64_t a_nCallerBytes, std::int64_t a_nBudget, int a_nThreads);

} // namespace nalvor_analysis

#endif
