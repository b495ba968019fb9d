#include "block_estimate.h"

#include "cli_error.h"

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
    if (NalvorEstimateRefined(ref.data(), other.data(), static_cast<int>(a_nCount), &r.m_Est) != 0) {
        r.m_Error = NalvorAnalysisLastError();
        return r;
    }
    r.m_bOk = true;
    return r;
}

std::vector<std::string> FlagNames(int a_nFlags) {
    const struct {
        int m_nBit;
        const char* m_Name;
    } names[] = {{NALVOR_FLAG_LOW_SNR, "low_snr"},
                 {NALVOR_FLAG_FALLBACK, "fallback"},
                 {NALVOR_FLAG_LARGE_DELAY, "large_delay"},
                 {NALVOR_FLAG_INCONSISTENT, "inconsistent"}};
    std::vector<std::string> out;
    for (const auto& n : names)
        if (a_nFlags & n.m_nBit)
            out.push_back(n.m_Name);
    return out;
}

} // namespace nalvor_cli
