#include "block_estimate.h"

#include "cli_error.h"
#include "path_estimate.h"

#include <algorithm>
#include <vector>

namespace nalvor_cli {

namespace {

std::uint64_t PointsOf(std::uint64_t a_nBlock) {
    std::uint64_t points = 1;
    while (points < a_nBlock)
        points *= 2;
    return points;
}

} // namespace

std::uint64_t EstimateStorage(std::uint64_t a_nBlock) {
    return kEstimateBytesPerPoint * PointsOf(a_nBlock) + kEstimateBytesPerSample * a_nBlock;
}

unsigned BlocksInFlight(unsigned a_nThreads, std::uint64_t a_nBlock) {
    const std::uint64_t block = std::max<std::uint64_t>(a_nBlock, 1), cached = kCachedBytesPerPoint * PointsOf(block);
    const std::uint64_t fit = cached < kInFlightBytes ? (kInFlightBytes - cached) / EstimateStorage(block) : 0;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, std::max(a_nThreads, 1u)));
}

CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount) {
    CBlockBuffers buffers;
    return EstimateBlock(a_Set, a_nReference, a_nChannel, a_nStart, a_nCount, buffers);
}

CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount, CBlockBuffers& a_Buffers) {
    CBlockEstimate r;
    // Only grown: a shorter last block reuses the storage of the whole ones.
    const auto n = static_cast<std::size_t>(a_nCount);
    for (std::vector<Ipp64fc>* v : {&a_Buffers.m_Ref, &a_Buffers.m_Other})
        if (v->size() < n)
            v->resize(n);
    try {
        a_Set.Read(a_nReference, a_nStart, a_nCount, a_Buffers.m_Ref.data());
        a_Set.Read(a_nChannel, a_nStart, a_nCount, a_Buffers.m_Other.data());
    } catch (const CCliError& e) {
        r.m_Error = e.what();
        return r;
    }
    return EstimateSamples(a_Buffers.m_Ref.data(), a_Buffers.m_Other.data(), a_nCount);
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

std::vector<std::string> FlagList(int a_nFlags) { return FlagNames(a_nFlags).get<std::vector<std::string>>(); }

} // namespace nalvor_cli
