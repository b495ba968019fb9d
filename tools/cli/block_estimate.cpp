#include "block_estimate.h"

#include "cli_error.h"
#include "path_estimate.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace nalvor_cli {

unsigned BlocksInFlight(unsigned a_nThreads, std::uint64_t a_nBlock, unsigned a_nChannelsRead) {
    constexpr std::int64_t kBytesPerSampleRead = sizeof(Ipp64fc);
    const auto block = static_cast<std::int64_t>(std::max<std::uint64_t>(a_nBlock, 1));
    int count = 1;
    if (NalvorEstimatesInFlight(block, kBytesPerSampleRead * a_nChannelsRead * block, 0,
                                static_cast<int>(std::min<unsigned>(std::max(a_nThreads, 1u), INT_MAX)), &count) != 0)
        throw CCliError(std::string("no bound for the blocks in flight: ") + NalvorAnalysisLastError());
    return static_cast<unsigned>(count);
}

CChannelGroups::CChannelGroups(unsigned a_nThreads, std::uint64_t a_nBlock, std::size_t a_nBlocks,
                               const std::vector<int>& a_Others)
    : m_Others(a_Others), m_nGroups(std::max<std::size_t>(a_Others.size(), 1)),
      m_nWorkers(BlocksInFlight(a_nThreads, a_nBlock, 2)) {
    const unsigned pairs = m_nWorkers;
    for (std::size_t groups = 1; groups < m_Others.size(); ++groups) {
        const std::size_t largest = (m_Others.size() + groups - 1) / groups;
        const unsigned workers = BlocksInFlight(a_nThreads, a_nBlock, static_cast<unsigned>(largest + 1));
        if (workers >= pairs && a_nBlocks * groups >= workers) {
            m_nGroups = groups;
            m_nWorkers = workers;
            return;
        }
    }
}

std::vector<int> CChannelGroups::Channels(std::size_t a_g) const {
    return std::vector<int>(m_Others.begin() + static_cast<std::ptrdiff_t>(First(a_g)),
                            m_Others.begin() + static_cast<std::ptrdiff_t>(First(a_g + 1)));
}

CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount) {
    CBlockEstimate r;
    const auto n = static_cast<std::size_t>(a_nCount);
    std::vector<Ipp64fc> ref(n), other(n);
    // NaN or infinite samples cost the block, not the run.
    for (const auto& [channel, samples] : {std::pair{a_nReference, ref.data()}, std::pair{a_nChannel, other.data()}}) {
        a_Set.ReadAsIs(channel, a_nStart, a_nCount, samples);
        r.m_Error = a_Set.NonFinite(channel, a_nStart, samples, a_nCount);
        if (!r.m_Error.empty())
            return r;
    }
    return EstimateSamples(ref.data(), other.data(), a_nCount);
}

std::vector<CBlockEstimate> EstimateBlockChannels(const CChannelSet& a_Set, int a_nReference,
                                                  const std::vector<int>& a_Others, std::uint64_t a_nStart,
                                                  std::uint64_t a_nCount, CFrameBuffers& a_Buffers) {
    const auto n = static_cast<std::size_t>(a_nCount);
    std::vector<int> read = a_Others;
    read.push_back(a_nReference);
    if (a_Buffers.m_Channels.size() < read.size()) // groups differ by one channel: keep the larger's
        a_Buffers.m_Channels.resize(read.size());
    std::vector<Ipp64fc*> outs(static_cast<std::size_t>(a_Set.Channels()), nullptr);
    for (std::size_t i = 0; i < read.size(); ++i) {
        std::vector<Ipp64fc>& v = a_Buffers.m_Channels[i];
        if (v.size() < n) // only grown: a shorter last block reuses the storage of the whole ones
            v.resize(n);
        outs[static_cast<std::size_t>(read[i])] = v.data();
    }
    a_Set.ReadChannels(a_nStart, a_nCount, outs.data());
    const std::string refBad = a_Set.NonFinite(a_nReference, a_nStart, outs[a_nReference], a_nCount);
    std::vector<CBlockEstimate> est(a_Others.size());
    for (std::size_t k = 0; k < a_Others.size(); ++k) {
        // The reference's fault first, as EstimateBlock reads it first.
        est[k].m_Error = refBad.empty() ? a_Set.NonFinite(a_Others[k], a_nStart, outs[a_Others[k]], a_nCount) : refBad;
        if (est[k].m_Error.empty())
            est[k] = EstimateSamples(outs[a_nReference], outs[a_Others[k]], a_nCount);
    }
    return est;
}

CBlockEstimate EstimateSamples(const Ipp64fc* a_pRef, const Ipp64fc* a_pOther, std::uint64_t a_n) {
    CBlockEstimate r;
    if (NalvorEstimateRefined(a_pRef, a_pOther, static_cast<int>(a_n), &r.m_Est) != 0) {
        r.m_Error = NalvorAnalysisLastError();
        return r;
    }
    r.m_bOk = true;
    return r;
}

} // namespace nalvor_cli
