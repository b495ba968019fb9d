#include "track_result.h"

#include "cli_error.h"

#include <cstdio>

namespace nalvor_cli {
namespace {

// Samples per unit of the block times: the rate for seconds, the hop for hops.
double SamplesPerUnit(std::optional<double> a_fRate, std::uint64_t a_nHop) {
    return a_fRate ? *a_fRate : static_cast<double>(a_nHop);
}
// Blocks without estimate each get a line up to this many a channel, then one for the rest.
constexpr std::size_t kFailuresTold = 10;

// One channel's blocks a_Est[a_nFirst ...] tracked and summarised; a block
// without estimate is left out of the track and said on stderr.
CTrackChannel TrackChannel(int a_nChannel, const std::vector<CBlockEstimate>& a_Est, std::size_t a_nFirst,
                           const std::vector<CBlock>& a_Blocks, const CChannelNames& a_Set,
                           std::optional<double> a_fRate, std::uint64_t a_nHop) {
    CTrackChannel t{a_nChannel, {}, {}, 0};
    std::vector<std::size_t> good; // indices of the blocks estimated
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
        good.push_back(b);
        est.push_back(r.m_Est);
        times.push_back(TimeOf(a_Blocks[b], a_fRate, a_nHop));
    }
    if (failed > kFailuresTold)
        std::fprintf(stderr, "nalvor: warning: %s: %zu more blocks left out of the track likewise\n",
                     a_Set.Describe(a_nChannel).c_str(), failed - kFailuresTold);
    if (est.empty())
        throw CCliError(a_Set.Describe(a_nChannel) + ": no block could be estimated");
    const int n = static_cast<int>(est.size());
    std::vector<NalvorTrackPoint> points(est.size());
    if (NalvorTrackBlocks(est.data(), times.data(), n, points.data()) != 0 ||
        NalvorSummarizeDriftOverlapped(est.data(), times.data(), points.data(), n, SamplesPerUnit(a_fRate, a_nHop),
                                       &t.m_Summary) != 0)
        throw CCliError(a_Set.Describe(a_nChannel) + ": " + NalvorAnalysisLastError());
    t.m_nFailed = failed;
    std::size_t k = 0;
    for (std::size_t b = 0; b < a_Blocks.size(); ++b) {
        const bool tracked = k < good.size() && good[k] == b;
        t.m_Rows.push_back({a_Blocks[b], a_Est[a_nFirst + b], tracked ? std::optional(points[k]) : std::nullopt});
        k += tracked ? 1 : 0;
    }
    return t;
}

} // namespace

CTrackResult TrackChannels(const CTrackHead& a_Head, const std::vector<CBlock>& a_Blocks,
                           const std::vector<int>& a_Others, const std::vector<CBlockEstimate>& a_Est,
                           const CChannelNames& a_Names) {
    CTrackResult result{a_Head, a_Blocks.size(), {}};
    for (std::size_t k = 0; k < a_Others.size(); ++k)
        result.m_Channels.push_back(
            TrackChannel(a_Others[k], a_Est, k * a_Blocks.size(), a_Blocks, a_Names, a_Head.m_fRate, a_Head.m_nHop));
    return result;
}

} // namespace nalvor_cli
