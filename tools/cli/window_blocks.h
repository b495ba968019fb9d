// estimate over a window longer than one library call takes
// (NALVOR_MAX_ESTIMATE_LENGTH): the window is cut into the fewest equal
// blocks that each call takes, each block read, estimated and freed in turn,
// and the block estimates combined by NalvorCombineEstimates: delay and gain
// inverse-variance weighted, phase the weighted circular mean, stds widened
// by the blocks' scatter when they disagree (flag "inconsistent").
#ifndef NALVOR_TOOLS_WINDOW_BLOCKS_H
#define NALVOR_TOOLS_WINDOW_BLOCKS_H

#include "cli_recording.h"
#include "path_estimate.h"
#include "progress.h"

#include <cstdint>
#include <vector>

namespace nalvor_cli {

// The longest block of one estimate: NALVOR_MAX_ESTIMATE_LENGTH, or
// NALVOR_ESTIMATE_BLOCK when set (a test's small blocks).
std::uint64_t EstimateBlockLimit();

// The blocks a window of a_nCount samples is estimated in (NalvorSplitWindow
// with EstimateBlockLimit), their starts from the window's.
std::vector<NalvorBlock> WindowBlocks(std::uint64_t a_nCount);
std::uint64_t EstimateBlocks(std::uint64_t a_nCount);

// The combined estimate of b against a over a_nCount samples from
// a_nOffset of each, in EstimateBlocks(a_nCount) blocks.
CPathEstimate EstimateInBlocks(const nalvor_rec::CRecordingReader& a_A, const nalvor_rec::CRecordingReader& a_B,
                               std::uint64_t a_nOffset, std::uint64_t a_nCount, EMethod a_eMethod,
                               CProgress& a_Progress);

} // namespace nalvor_cli

#endif
