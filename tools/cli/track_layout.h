// The blocks of a track, laid by the rule every door shares (NalvorLayBlocks:
// whole blocks every hop, a shorter last one when it holds half a block),
// checked against the recording, and their times (NalvorBlockTime); a rest
// left out is said on stderr.
#ifndef NALVOR_TOOLS_TRACK_LAYOUT_H
#define NALVOR_TOOLS_TRACK_LAYOUT_H

#include "cli_recording.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nalvor_cli {

struct CBlock {
    std::uint64_t m_nStart, m_nCount;
};

struct CBlocking {
    std::uint64_t m_nBlock, m_nHop;
};

// --block and --hop, checked: at least the shortest block with stds, at most
// one estimate's length; the hop at least 1 (default: the block).
CBlocking BlockingOf(long long a_nBlock, const std::optional<long long>& a_nHop);

// Throws when the block is longer than the recording's a_nTotal samples.
void RequireBlockWithin(std::uint64_t a_nBlock, std::uint64_t a_nTotal);

// The last, shorter block from a_nStart, when NalvorShortBlock keeps it;
// else nothing, and the samples left out are said.
std::optional<CBlock> LastBlock(std::uint64_t a_nStart, std::uint64_t a_nTotal, std::uint64_t a_nBlock);

// Every block of a_Set, each checked to span no gap; warns of very many.
std::vector<CBlock> LayBlocks(const CBlocking& a_Blocking, const CChannelSet& a_Set);

// The time of a block's centre: seconds with a known rate, else hops.
double TimeOf(const CBlock& a_B, std::optional<double> a_fRate, std::uint64_t a_nHop);

} // namespace nalvor_cli

#endif
