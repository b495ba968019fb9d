#include "track_layout.h"

#include "cli_error.h"
#include "cli_recording.h"
#include "options.h"

#include "nalvor_analysis.h"

#include <cstdio>
#include <string>

namespace nalvor_cli {
namespace {

// Past this many blocks a track takes long enough to be told before it starts.
constexpr std::uint64_t kManyBlocks = NALVOR_MANY_BLOCKS;

void WarnManyBlocks(std::uint64_t a_nBlocks, std::uint64_t a_nBlock, std::uint64_t a_nHop, int a_nMeasured) {
    if (a_nBlocks <= kManyBlocks)
        return;
    std::fprintf(stderr,
                 "nalvor: warning: --block %llu with --hop %llu makes %llu blocks per channel measured (%d of them); a "
                 "larger --hop or --block makes fewer\n",
                 static_cast<unsigned long long>(a_nBlock), static_cast<unsigned long long>(a_nHop),
                 static_cast<unsigned long long>(a_nBlocks), a_nMeasured);
}

} // namespace

CBlocking BlockingOf(long long a_nBlock, const std::optional<long long>& a_nHop) {
    CheckLeastBlock(a_nBlock, " (blocks under 256 get the core estimate only, flagged fallback)");
    if (a_nHop && *a_nHop < 1)
        throw CCliError("--hop must be at least 1");
    const auto block = static_cast<std::uint64_t>(a_nBlock);
    const auto hop = a_nHop ? static_cast<std::uint64_t>(*a_nHop) : block;
    RequireWithin(block, CLimit{NALVOR_MAX_ESTIMATE_LENGTH, "NalvorEstimateRefined (NALVOR_MAX_ESTIMATE_LENGTH)"},
                  "--block");
    return {block, hop};
}

void RequireBlockWithin(std::uint64_t a_nBlock, std::uint64_t a_nTotal) {
    if (a_nBlock > a_nTotal)
        throw CCliError("--block " + std::to_string(a_nBlock) + " is longer than the recording (" +
                        std::to_string(a_nTotal) + " samples per channel)");
}

std::optional<CBlock> LastBlock(std::uint64_t a_nStart, std::uint64_t a_nTotal, std::uint64_t a_nBlock) {
    std::int64_t kept = 0;
    if (NalvorShortBlock(static_cast<std::int64_t>(a_nStart), static_cast<std::int64_t>(a_nTotal),
                         static_cast<std::int64_t>(a_nBlock), &kept) != 0)
        throw CCliError(std::string("the blocks cannot be laid out: ") + NalvorAnalysisLastError());
    if (kept > 0)
        return CBlock{a_nStart, static_cast<std::uint64_t>(kept)};
    if (a_nStart < a_nTotal)
        std::fprintf(stderr,
                     "nalvor: note: the last %llu samples (from sample %llu) are under half a block; not estimated\n",
                     static_cast<unsigned long long>(a_nTotal - a_nStart), static_cast<unsigned long long>(a_nStart));
    return std::nullopt;
}

std::vector<CBlock> LayBlocks(const CBlocking& a_Blocking, const CChannelSet& a_Set) {
    const std::uint64_t total = a_Set.Samples();
    const auto [block, hop] = a_Blocking;
    RequireBlockWithin(block, total);
    std::int64_t count = 0;
    std::vector<NalvorBlock> laid;
    for (int pass = 0; pass < 2; ++pass) { // the count, then the blocks
        if (NalvorLayBlocks(static_cast<std::int64_t>(total), static_cast<std::int64_t>(block),
                            static_cast<std::int64_t>(hop), 0, laid.data(), static_cast<std::int64_t>(laid.size()),
                            &count) != 0)
            throw CCliError(std::string("the blocks cannot be laid out: ") + NalvorAnalysisLastError());
        laid.resize(static_cast<std::size_t>(count));
    }
    std::vector<CBlock> blocks;
    for (const NalvorBlock& b : laid)
        blocks.push_back({static_cast<std::uint64_t>(b.start), static_cast<std::uint64_t>(b.samples)});
    if (blocks.back().m_nCount == block) // no short last block: say what was left out, if anything
        LastBlock(blocks.back().m_nStart + hop, total, block);
    for (const CBlock& b : blocks)
        a_Set.RequireNoGap(b.m_nStart, b.m_nCount);
    WarnManyBlocks(blocks.size(), block, hop, a_Set.Channels() - 1);
    return blocks;
}

// Times of the blocks' centres: seconds with a known rate, else hops.
double TimeOf(const CBlock& a_B, std::optional<double> a_fRate, std::uint64_t a_nHop) {
    double time = 0;
    if (NalvorBlockTime(static_cast<std::int64_t>(a_B.m_nStart), static_cast<std::int64_t>(a_B.m_nCount),
                        a_fRate.value_or(0), static_cast<std::int64_t>(a_nHop), &time) != 0)
        throw CCliError(std::string("no time for a block: ") + NalvorAnalysisLastError());
    return time;
}

} // namespace nalvor_cli
