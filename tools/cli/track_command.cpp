// track: every channel against the reference block by block over the whole
// recording. Each (channel, block) is one task of the thread pool; a worker
// reads its samples into storage it keeps, and no more blocks are in flight
// than BlocksInFlight allows, so memory grows with the block up to a bound,
// not with the recording or the cores; only the small per-block results are
// kept. Tracking and the
// drift summary run afterwards, in block order.
//
// The blocks are laid out by NalvorLayBlocks (whole blocks every hop, a
// shorter last one when it holds half a block), and a rest left out is said
// on stderr.
//
// From standard input ("-") the blocks are laid the same way while the
// samples arrive: the current block of every channel is kept, estimated when
// it is complete, and the stream is read on; its length is known at its end.
#include "array_commands.h"
#include "block_estimate.h"
#include "channel_set.h"
#include "cli_error.h"
#include "layout_check.h"
#include "frame_source.h"
#include "path_estimate.h"
#include "progress.h"
#include "parallel.h"
#include "report.h"
#include "nalvor_recording.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace nalvor_cli {
namespace {

using nlohmann::json;

struct CBlock {
    std::uint64_t m_nStart, m_nCount;
};

struct CBlocking {
    std::uint64_t m_nBlock, m_nHop;
};

// Shorter blocks have no estimate at all: the analysis library measures the
// coherence behind every std on 16 samples at least.
constexpr long long kLeastBlock = NALVOR_LEAST_BLOCK;
// Past this many blocks a track takes long enough to be told before it starts.
constexpr std::uint64_t kManyBlocks = NALVOR_MANY_BLOCKS;

CBlocking BlockingOf(const CTrackArgs& a_Args) {
    if (a_Args.m_nBlock < kLeastBlock)
        throw CCliError("--block " + std::to_string(a_Args.m_nBlock) + " is below " + std::to_string(kLeastBlock) +
                        " samples, the shortest block the estimate measures its coherence and stds on (blocks under "
                        "256 get the core estimate only, flagged fallback)");
    if (a_Args.m_nHop && *a_Args.m_nHop < 1)
        throw CCliError("--hop must be at least 1");
    const auto block = static_cast<std::uint64_t>(a_Args.m_nBlock);
    const auto hop = a_Args.m_nHop ? static_cast<std::uint64_t>(*a_Args.m_nHop) : block;
    RequireWithin(block, CLimit{NALVOR_MAX_ESTIMATE_LENGTH, "NalvorEstimateRefined (NALVOR_MAX_ESTIMATE_LENGTH)"},
                  "--block");
    return {block, hop};
}

void RequireBlockWithin(std::uint64_t a_nBlock, std::uint64_t a_nTotal) {
    if (a_nBlock > a_nTotal)
        throw CCliError("--block " + std::to_string(a_nBlock) + " is longer than the recording (" +
                        std::to_string(a_nTotal) + " samples per channel)");
}

// The last, shorter block from a_nStart, when NalvorShortBlock keeps it.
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

void WarnManyBlocks(std::uint64_t a_nBlocks, std::uint64_t a_nBlock, std::uint64_t a_nHop, int a_nMeasured) {
    if (a_nBlocks <= kManyBlocks)
        return;
    std::fprintf(stderr,
                 "nalvor: warning: --block %llu with --hop %llu makes %llu blocks per channel measured (%d of them); a "
                 "larger --hop or --block makes fewer\n",
                 static_cast<unsigned long long>(a_nBlock), static_cast<unsigned long long>(a_nHop),
                 static_cast<unsigned long long>(a_nBlocks), a_nMeasured);
}

std::vector<CBlock> LayBlocks(const CTrackArgs& a_Args, const CChannelSet& a_Set) {
    const std::uint64_t total = a_Set.Samples();
    const auto [block, hop] = BlockingOf(a_Args);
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

struct CChannelTrack {
    int m_nChannel;
    std::vector<std::size_t> m_Good; // indices of the blocks estimated
    std::vector<NalvorTrackPoint> m_Points;
    NalvorDriftSummary m_Summary{};
};

// Times of the blocks' centres: seconds with a known rate, else hops.
double TimeOf(const CBlock& a_B, std::optional<double> a_fRate, std::uint64_t a_nHop) {
    double time = 0;
    if (NalvorBlockTime(static_cast<std::int64_t>(a_B.m_nStart), static_cast<std::int64_t>(a_B.m_nCount),
                        a_fRate.value_or(0), static_cast<std::int64_t>(a_nHop), &time) != 0)
        throw CCliError(std::string("no time for a block: ") + NalvorAnalysisLastError());
    return time;
}

// What messages call each channel: the set's names, or the stream's.
class CChannelNames {
public:
    explicit CChannelNames(const CChannelSet& a_Set) : m_pSet(&a_Set), m_nChannels(a_Set.Channels()) {}
    CChannelNames(int a_nChannels, std::string a_Name) : m_nChannels(a_nChannels), m_Name(std::move(a_Name)) {}

    std::string Describe(int a_nChannel) const {
        return m_pSet ? m_pSet->Describe(a_nChannel) : "channel " + std::to_string(a_nChannel) + " ('" + m_Name + "')";
    }
    void RequireChannel(int a_nChannel, const char* a_Option) const {
        if (a_nChannel < 0 || a_nChannel >= m_nChannels)
            throw CCliError(std::string(a_Option) + " " + std::to_string(a_nChannel) + " is not a channel: there are " +
                            std::to_string(m_nChannels) + " (0 to " + std::to_string(m_nChannels - 1) + ")");
    }

private:
    const CChannelSet* m_pSet = nullptr;
    int m_nChannels;
    std::string m_Name;
};

// Samples per unit of the block times: the rate for seconds, the hop for hops.
double SamplesPerUnit(std::optional<double> a_fRate, std::uint64_t a_nHop) {
    return a_fRate ? *a_fRate : static_cast<double>(a_nHop);
}
// Blocks without estimate each get a line up to this many a channel, then one for the rest.
constexpr std::size_t kFailuresTold = 10;

CChannelTrack TrackChannel(int a_nChannel, const std::vector<CBlockEstimate>& a_Est, std::size_t a_nFirst,
                           const std::vector<CBlock>& a_Blocks, const CChannelNames& a_Set,
                           std::optional<double> a_fRate, std::uint64_t a_nHop) {
    CChannelTrack t{a_nChannel, {}, {}, {}};
    std::vector<NalvorEstimate> est;
    std::vector<double> times;
    std::size_t failed = 0;
    for (std::size_t b = 0; b < a_Blocks.size(); ++b) {
        const CBlockEstimate& r = a_Est[a_nFirst + b];
        if (!r.m_bOk) {
            if (++failed <= kFailuresTold)
                std::fprintf(stderr, "nalvor: warning: %s, block at sample %llu: %s; left out of the track\n",
                             a_Set.Describe(a_nChannel).c_str(), static_cast<unsigned long long>(a_Blocks[b].m_nStart),
                             r.m_Error.c_str());
            continue;
        }
        t.m_Good.push_back(b);
        est.push_back(r.m_Est);
        times.push_back(TimeOf(a_Blocks[b], a_fRate, a_nHop));
    }
    if (failed > kFailuresTold)
        std::fprintf(stderr, "nalvor: warning: %s: %zu more blocks left out of the track likewise\n",
                     a_Set.Describe(a_nChannel).c_str(), failed - kFailuresTold);
    if (est.empty())
        throw CCliError(a_Set.Describe(a_nChannel) + ": no block could be estimated");
    const int n = static_cast<int>(est.size());
    t.m_Points.resize(est.size());
    if (NalvorTrackBlocks(est.data(), times.data(), n, t.m_Points.data()) != 0 ||
        NalvorSummarizeDriftOverlapped(est.data(), times.data(), t.m_Points.data(), n, SamplesPerUnit(a_fRate, a_nHop),
                                       &t.m_Summary) != 0)
        throw CCliError(a_Set.Describe(a_nChannel) + ": " + NalvorAnalysisLastError());
    return t;
}

json Number(double a_f) { return std::isfinite(a_f) ? json(a_f) : json(); }

json DescribeSummary(const NalvorDriftSummary& a_S, std::size_t a_nFailed, bool a_bSeconds) {
    return {{"rate_unit", a_bSeconds ? "second" : "block"},
            {"delay_rate", Number(a_S.delay_rate)},
            {"delay_rate_std", Number(a_S.delay_rate_std)},
            {"phase_rate", Number(a_S.phase_rate)},
            {"phase_rate_std", Number(a_S.phase_rate_std)},
            {"delay_chi2", Number(a_S.delay_chi2)},
            {"phase_chi2", Number(a_S.phase_chi2)},
            {"delay_mean_samples", Number(a_S.delay_mean)},
            {"delay_mean_std_samples", Number(a_S.delay_mean_std)},
            {"phase_circular_mean_rad", Number(a_S.phase_mean)},
            {"phase_resultant", Number(a_S.phase_resultant)},
            {"gain_mean", Number(a_S.gain_mean)},
            {"gain_mean_std", Number(a_S.gain_mean_std)},
            {"blocks", a_S.blocks},
            {"failed_blocks", a_nFailed},
            {"courses", a_S.courses},
            {"phase_jumps", a_S.phase_jumps},
            {"delay_jumps", a_S.delay_jumps}};
}

struct CBlockRow {
    const CBlock* m_pBlock;
    const CBlockEstimate* m_pEst;
    const NalvorTrackPoint* m_pPoint; // null for a block without estimate
};

std::vector<CBlockRow> Rows(const CChannelTrack& a_T, const std::vector<CBlockEstimate>& a_Est, std::size_t a_nFirst,
                            const std::vector<CBlock>& a_Blocks) {
    std::vector<CBlockRow> rows;
    std::size_t k = 0;
    for (std::size_t b = 0; b < a_Blocks.size(); ++b) {
        const bool good = k < a_T.m_Good.size() && a_T.m_Good[k] == b;
        rows.push_back({&a_Blocks[b], &a_Est[a_nFirst + b], good ? &a_T.m_Points[k] : nullptr});
        k += good ? 1 : 0;
    }
    return rows;
}

json DescribeBlock(const CBlockRow& a_R, std::optional<double> a_fRate) {
    const NalvorEstimate& e = a_R.m_pEst->m_Est;
    json b = {{"start_sample", a_R.m_pBlock->m_nStart},
              {"start_seconds", a_fRate ? json(static_cast<double>(a_R.m_pBlock->m_nStart) / *a_fRate) : json()},
              {"samples", a_R.m_pBlock->m_nCount}};
    if (!a_R.m_pPoint) {
        b["error"] = a_R.m_pEst->m_Error;
        return b;
    }
    const NalvorTrackPoint& p = *a_R.m_pPoint;
    b.update({{"delay_samples", e.time},
              {"phase_rad", e.phase},
              {"phase_unwrapped_rad", p.phase_unwrapped},
              {"gain", e.gain},
              {"delay_std_samples", e.time_std},
              {"phase_std_rad", e.phase_std},
              {"gain_std", e.gain_std},
              {"coherence", e.coherence},
              {"phase_jump", p.phase_jump != 0},
              {"delay_jump", p.delay_jump != 0},
              {"phase_residual_rad", p.predicted ? json(p.phase_residual) : json()},
              {"delay_residual_samples", p.predicted ? json(p.delay_residual) : json()},
              {"course", p.course},
              {"flags", FlagNames(e.flags)}});
    AddFreqOffset(b, e.freq_offset, e.freq_offset_std, a_fRate);
    // The sample of the recording where the path changed, within the block.
    b["change_at_sample"] =
        std::isfinite(e.change_at) ? json(static_cast<double>(a_R.m_pBlock->m_nStart) + e.change_at) : json();
    return b;
}

std::string CsvQuoted(const std::string& a_Text) {
    std::string out = "\"";
    for (char c : a_Text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A list of flag names as one field: "low_snr;ambiguous".
std::string JoinedFlags(const json& a_Flags) {
    std::string out;
    for (const json& f : a_Flags)
        out += (out.empty() ? "" : ";") + f.get<std::string>();
    return out;
}

void PrintCsv(const json& a_Result) {
    const char* cols[] = {"start_sample",  "start_seconds",
                          "samples",       "delay_samples",
                          "phase_rad",     "phase_unwrapped_rad",
                          "gain",          "delay_std_samples",
                          "phase_std_rad", "gain_std",
                          "coherence",     "phase_jump",
                          "delay_jump",    "course",
                          "freq_offset",   "freq_offset_std",
                          "error",         "flags"};
    std::printf("channel");
    for (const char* c : cols)
        std::printf(",%s", c);
    std::printf("\n");
    for (const json& ch : a_Result["channels"]) {
        for (const json& b : ch["blocks"]) {
            std::printf("%d", ch["channel"].get<int>());
            for (const char* c : cols) {
                const json v = b.value(c, json());
                if (v.is_array())
                    std::printf(",%s", CsvQuoted(JoinedFlags(v)).c_str());
                else if (v.is_string())
                    std::printf(",%s", CsvQuoted(v.get<std::string>()).c_str());
                else
                    std::printf(",%s", v.is_null() ? "" : v.dump().c_str());
            }
            std::printf("\n");
        }
    }
}

// How many of a channel's blocks carry each flag, on one line (none when no block has any).
void PrintFlagCounts(const json& a_Blocks) {
    std::map<std::string, std::size_t> counts;
    for (const json& b : a_Blocks)
        if (b.contains("flags"))
            for (const json& f : b["flags"])
                ++counts[f.get<std::string>()];
    std::string line;
    for (const auto& [name, count] : counts)
        line += (line.empty() ? "" : ", ") + name + " in " + std::to_string(count);
    if (!line.empty())
        std::printf("  flags        %s of %zu blocks\n", line.c_str(), a_Blocks.size());
}

void PrintText(const json& a_Result) {
    std::printf("%zu blocks of %llu samples, hop %llu, against channel %d\n",
                a_Result["block_count"].get<std::size_t>(), a_Result["block"].get<unsigned long long>(),
                a_Result["hop"].get<unsigned long long>(), a_Result["reference"].get<int>());
    for (const json& ch : a_Result["channels"]) {
        const json& s = ch["summary"];
        const std::string unit = s["rate_unit"].get<std::string>();
        auto num = [](const json& a_V) { return a_V.is_number() ? a_V.get<double>() : NAN; };
        std::printf("channel %d: %d blocks, %d courses, %d phase jumps, %d delay jumps, %zu failed\n",
                    ch["channel"].get<int>(), s["blocks"].get<int>(), s["courses"].get<int>(),
                    s["phase_jumps"].get<int>(), s["delay_jumps"].get<int>(), s["failed_blocks"].get<std::size_t>());
        std::printf("  delay drift  %.6g +- %.2g samples/%s   mean %.9g +- %.2g samples\n", num(s["delay_rate"]),
                    num(s["delay_rate_std"]), unit.c_str(), num(s["delay_mean_samples"]),
                    num(s["delay_mean_std_samples"]));
        std::printf("  phase drift  %.6g +- %.2g rad/%s   circular mean %.6f rad (resultant %.4f)\n",
                    num(s["phase_rate"]), num(s["phase_rate_std"]), unit.c_str(), num(s["phase_circular_mean_rad"]),
                    num(s["phase_resultant"]));
        std::printf("  gain         mean %.7g +- %.2g\n", num(s["gain_mean"]), num(s["gain_mean_std"]));
        PrintFlagCounts(ch["blocks"]);
    }
}

// The estimates of the channels a_Others (a_Est[k * blocks + b]), tracked and
// printed.
int Report(const CTrackArgs& a_Args, const std::vector<CBlock>& a_Blocks, const std::vector<int>& a_Others,
           const std::vector<CBlockEstimate>& a_Est, const CChannelNames& a_Names, std::optional<double> a_fRate) {
    const auto hop = static_cast<std::uint64_t>(a_Args.m_nHop.value_or(a_Args.m_nBlock));
    json result = {{"command", "track"},
                   {"reference", a_Args.m_nReference},
                   {"block", a_Args.m_nBlock},
                   {"hop", hop},
                   {"block_count", a_Blocks.size()},
                   {"sample_rate", a_fRate ? json(*a_fRate) : json()},
                   {"channels", json::array()}};
    for (std::size_t k = 0; k < a_Others.size(); ++k) {
        const std::size_t first = k * a_Blocks.size();
        const CChannelTrack t = TrackChannel(a_Others[k], a_Est, first, a_Blocks, a_Names, a_fRate, hop);
        json ch = {{"channel", a_Others[k]}, {"blocks", json::array()}};
        for (const CBlockRow& row : Rows(t, a_Est, first, a_Blocks))
            ch["blocks"].push_back(DescribeBlock(row, a_fRate));
        ch["summary"] = DescribeSummary(t.m_Summary, a_Blocks.size() - t.m_Good.size(), a_fRate.has_value());
        result["channels"].push_back(ch);
    }
    if (a_Args.m_bJson)
        PrintJson(result);
    else if (a_Args.m_bCsv)
        PrintCsv(result);
    else
        PrintText(result);
    return 0;
}

std::vector<int> OthersThan(int a_nReference, int a_nChannels) {
    std::vector<int> others;
    for (int c = 0; c < a_nChannels; ++c)
        if (c != a_nReference)
            others.push_back(c);
    return others;
}

// The current block of every channel of a stream.
class CStreamBlock {
public:
    explicit CStreamBlock(CFrameSource& a_Source)
        : m_Source(a_Source), m_Buf(static_cast<std::size_t>(a_Source.Channels())) {}

    // Holds the frames [a_nStart, a_nStart + a_nCount), or fewer at the end;
    // returns how many.
    std::uint64_t Take(std::uint64_t a_nStart, std::uint64_t a_nCount) {
        const std::uint64_t drop = std::min<std::uint64_t>(a_nStart - m_nBase, m_Buf[0].size());
        for (std::vector<Ipp64fc>& b : m_Buf)
            b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(drop));
        m_nBase += drop;
        while (m_nBase < a_nStart && !m_bEnded) { // a hop beyond the block: read and let go
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(a_nStart - m_nBase, 1u << 16));
            std::vector<std::vector<Ipp64fc>> scratch(m_Buf.size(), std::vector<Ipp64fc>(n));
            std::vector<Ipp64fc*> at;
            for (std::vector<Ipp64fc>& v : scratch)
                at.push_back(v.data());
            const std::size_t got = m_Source.Read(n, at.data());
            m_nBase += got;
            m_bEnded = got < n;
        }
        const std::uint64_t have = m_Buf[0].size();
        if (have < a_nCount && !m_bEnded) {
            const auto want = static_cast<std::size_t>(a_nCount - have);
            std::vector<Ipp64fc*> at;
            for (std::vector<Ipp64fc>& b : m_Buf) {
                b.resize(static_cast<std::size_t>(a_nCount));
                at.push_back(b.data() + have);
            }
            const std::size_t got = m_Source.Read(want, at.data());
            for (std::vector<Ipp64fc>& b : m_Buf)
                b.resize(static_cast<std::size_t>(have) + got);
            m_bEnded = got < want;
        }
        return std::min<std::uint64_t>(m_Buf[0].size(), a_nCount);
    }
    std::uint64_t End() const { return m_nBase + m_Buf[0].size(); }
    const Ipp64fc* Channel(int a_nChannel) const { return m_Buf[static_cast<std::size_t>(a_nChannel)].data(); }

private:
    CFrameSource& m_Source;
    std::vector<std::vector<Ipp64fc>> m_Buf;
    std::uint64_t m_nBase = 0;
    bool m_bEnded = false;
};

int RunTrackStream(const CTrackArgs& a_Args, unsigned a_nThreads, EProgress a_eProgress) {
    const CBlocking blocking = BlockingOf(a_Args);
    CFrameSource source(a_Args.m_Paths.front(), a_Args.m_Read);
    source.PassNonFinite(); // a block holding one is skipped, as from a file
    if (source.Channels() < 2)
        throw CCliError("standard input holds one channel; give the channels of its frames with --channels");
    const CChannelNames names(source.Channels(), source.Name());
    names.RequireChannel(a_Args.m_nReference, "--reference");
    const std::vector<int> others = OthersThan(a_Args.m_nReference, source.Channels());
    CProgress progress(a_eProgress, "track", std::nullopt);
    CStreamBlock current(source);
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

int RunTrack(const CTrackArgs& a_Args) {
    const unsigned threads = ThreadsOf(a_Args.m_nThreads);
    const EProgress progressMode = ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet);
    if (a_Args.m_Paths.size() == 1 && IsStdin(a_Args.m_Paths.front()))
        return RunTrackStream(a_Args, threads, progressMode);
    const CChannelSet set(a_Args.m_Paths, a_Args.m_Read);
    set.RequireChannel(a_Args.m_nReference, "--reference");
    WarnOfLayout("track", a_Args.m_Paths, a_Args.m_Read, std::nullopt);
    const std::vector<CBlock> blocks = LayBlocks(a_Args, set);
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
    set.Verify();
    return Report(a_Args, blocks, others, est, CChannelNames(set), set.SampleRate());
}

} // namespace nalvor_cli
