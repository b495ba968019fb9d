// track: every channel against the reference block by block over the whole
// recording. Each (channel, block) is one task of the thread pool; a worker
// reads its samples into storage it keeps, and no more blocks are in flight
// than BlocksInFlight allows, so memory grows with the block up to a bound,
// not with the recording or the cores; only the small per-block results are
// kept. Tracking and the drift summary run afterwards, in block order
// (track_result.h), and are printed as JSON, CSV or text (track_print.h).
//
// The blocks are laid out by the rule every door shares (track_layout.h).
// From standard input ("-") the blocks are laid the same way while the
// samples arrive: the current block of every channel is kept
// (the recording library's CStreamBlock), estimated when it is complete, and the stream is read
// on; its length is known at its end.
#include "array_commands.h"
#include "block_estimate.h"
#include "cli_error.h"
#include "layout_check.h"
#include "options.h"
#include "parallel.h"
#include "progress.h"
#include "report.h"
#include "track_layout.h"
#include "track_print.h"
#include "track_result.h"

#include "nalvor_recording.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

namespace nalvor_cli {
namespace {

// The estimates of the channels a_Others (a_Est[k * blocks + b]), tracked and
// printed.
int Report(const CTrackArgs& a_Args, const std::vector<CBlock>& a_Blocks, const std::vector<int>& a_Others,
           const std::vector<CBlockEstimate>& a_Est, const CChannelNames& a_Names, std::optional<double> a_fRate) {
    const CTrackHead head{a_Args.m_nReference, a_Args.m_nBlock,
                          static_cast<std::uint64_t>(a_Args.m_nHop.value_or(a_Args.m_nBlock)), a_fRate};
    const CTrackResult result = TrackChannels(head, a_Blocks, a_Others, a_Est, a_Names);
    if (a_Args.m_bJson)
        PrintJson(DescribeTrack(result));
    else if (a_Args.m_bCsv)
        PrintTrackCsv(result);
    else
        PrintTrackText(result);
    return 0;
}

int RunTrackStream(const CTrackArgs& a_Args, unsigned a_nThreads, EProgress a_eProgress) {
    const CBlocking blocking = BlockingOf(a_Args.m_nBlock, a_Args.m_nHop);
    CFrameSource source = OpenFrames(a_Args.m_Paths.front(), a_Args.m_Read);
    source.PassNonFinite(); // a block holding one is skipped, as from a file
    if (source.Channels() < 2)
        throw CCliError("standard input holds one channel; give the channels of its frames with --channels");
    const CChannelNames names(source.Channels(), source.Name());
    names.RequireChannel(a_Args.m_nReference, "--reference");
    const std::vector<int> others = OthersThan(a_Args.m_nReference, source.Channels());
    CProgress progress(a_eProgress, "track", std::nullopt);
    nalvor_rec::CStreamBlock current(source);
    std::vector<CBlock> blocks;
    std::vector<std::vector<CBlockEstimate>> perBlock;
    const auto estimate = [&](const CBlock& a_B) {
        std::vector<CBlockEstimate> est(others.size());
        ParallelFor(others.size(), BlocksInFlight(a_nThreads, a_B.m_nCount), [&](std::size_t a_k) {
            for (const int c : {a_Args.m_nReference, others[a_k]}) {
                const std::int64_t bad = nalvor_rec::FirstNonFinite(current.Channel(c), a_B.m_nCount);
                if (bad >= 0) {
                    // Worded as a file's channel is (CChannelSet).
                    est[a_k].m_Error = "channel " + std::to_string(c) + " ('" + source.Name() +
                                       "') has a sample that is NaN or infinite (sample " +
                                       std::to_string(a_B.m_nStart + static_cast<std::uint64_t>(bad)) + ")";
                    return;
                }
            }
            est[a_k] =
                EstimateSamples(current.Channel(a_Args.m_nReference), current.Channel(others[a_k]), a_B.m_nCount);
        });
        blocks.push_back(a_B);
        perBlock.push_back(std::move(est));
    };
    std::uint64_t start = 0;
    for (; current.Take(start, blocking.m_nBlock) == blocking.m_nBlock; start += blocking.m_nHop) {
        estimate(CBlock{start, blocking.m_nBlock});
        progress.Update(start + blocking.m_nBlock);
    }
    const std::uint64_t total = std::max(current.End(), start);
    RequireBlockWithin(blocking.m_nBlock, current.End());
    if (const std::optional<CBlock> last = LastBlock(start, current.End(), blocking.m_nBlock))
        estimate(*last);
    progress.Update(total);
    progress.Finish();
    std::vector<CBlockEstimate> est(others.size() * blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t k = 0; k < others.size(); ++k)
            est[k * blocks.size() + b] = perBlock[b][k];
    return Report(a_Args, blocks, others, est, names, source.SampleRate());
}

} // namespace

CLI::App* DeclareTrack(CLI::App& a_App, CTrackArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("track", "every channel against the reference, block by block, with drift");
    AddChannelSet(cmd, std::string(kRecordings) + "; - for raw frames on standard input, with --format and --channels",
                  a_Args.m_Paths, a_Args.m_Read, a_Args.m_nReference, a_Args.m_nThreads);
    AddBlocking(cmd, a_Args.m_nBlock, a_Args.m_nHop);
    CLI::Option* json = AddJson(cmd, a_Args.m_bJson, "print every block and the summary as JSON");
    cmd->add_flag("--csv", a_Args.m_bCsv, "print one CSV row per channel and block")->excludes(json);
    AddProgress(cmd, a_Args.m_bProgress, a_Args.m_bQuiet);
    return cmd;
}

int RunTrack(const CTrackArgs& a_Args) {
    const unsigned threads = ThreadsOf(a_Args.m_nThreads);
    const EProgress progressMode = ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet);
    if (a_Args.m_Paths.size() == 1 && IsStdin(a_Args.m_Paths.front()))
        return RunTrackStream(a_Args, threads, progressMode);
    const CChannelSet set = OpenChannelSet(a_Args.m_Paths, a_Args.m_Read);
    set.RequireChannel(a_Args.m_nReference, "--reference");
    WarnOfLayout("track", a_Args.m_Paths, a_Args.m_Read, std::nullopt);
    const std::vector<CBlock> blocks = LayBlocks(BlockingOf(a_Args.m_nBlock, a_Args.m_nHop), set);
    const std::vector<int> others = OthersThan(a_Args.m_nReference, set.Channels());
    std::vector<CBlockEstimate> est(others.size() * blocks.size());
    std::uint64_t work = 0; // samples of every channel's blocks
    for (const CBlock& b : blocks)
        work += b.m_nCount * others.size();
    CProgress progress(progressMode, "track", work);
    std::atomic<std::uint64_t> done{0};
    std::mutex printing;
    const auto report = [&](std::uint64_t a_nSamples) {
        const std::uint64_t now = done += a_nSamples;
        const std::lock_guard<std::mutex> lock(printing);
        progress.Update(now);
    };
    // A task is one block for a group of channels, whose frames it reads
    // once: reading pair by pair would read every frame twice for each
    // channel measured.
    const CChannelGroups groups(threads, blocks.front().m_nCount, blocks.size(), others);
    std::vector<CFrameBuffers> frames(groups.Workers());
    ParallelForWorkers(blocks.size() * groups.Count(), groups.Workers(), [&](std::size_t a_i, unsigned a_nWorker) {
        const std::size_t nb = a_i / groups.Count(), g = a_i % groups.Count(); // block-major: reads stay near
        const CBlock& b = blocks[nb];
        const std::vector<int> group = groups.Channels(g);
        std::vector<CBlockEstimate> got =
            EstimateBlockChannels(set, a_Args.m_nReference, group, b.m_nStart, b.m_nCount, frames[a_nWorker]);
        for (std::size_t k = 0; k < group.size(); ++k)
            est[(groups.First(g) + k) * blocks.size() + nb] = std::move(got[k]);
        report(b.m_nCount * group.size());
    });
    progress.Finish();
    VerifyChannelSet(set);
    return Report(a_Args, blocks, others, est, CChannelNames(set), set.SampleRate());
}

} // namespace nalvor_cli
