#include "block_estimate.h"

#include "cli_error.h"
#include "path_estimate.h"

#include <vector>

namespace nalvor_cli {

CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount) {
    CBlockEstimate r;
    std::vector<Ipp64fc> ref(static_cast<std::size_t>(a_nCount)), other(ref.size());
    try {
        a_Set.Read(a_nReference, a_nStart, a_nCount, ref.data());
        a_Set.Read(a_nChannel, a_nStart, a_nCount, other.data());
    } catch (const CCliError& e) {
        r.m_Error = e.what();
        return r;
    }
    return EstimateSamples(ref.data(), other.data(), a_nCount);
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
