// The refined estimate of one channel against the reference over one block of
// samples, read for the call and freed after it, so that any number of blocks
// can be estimated in the memory of one.
#ifndef NALVOR_TOOLS_BLOCK_ESTIMATE_H
#define NALVOR_TOOLS_BLOCK_ESTIMATE_H

#include "channel_set.h"

#include "nalvor_analysis.h"

#include <cstdint>
#include <string>

namespace nalvor_cli {

// The longest block one call takes: NalvorEstimateRefined's limit, which is
// EstTimePhaseGain's (NALVOR_MAX_ESTIMATE_LENGTH).
constexpr std::uint64_t kMaxBlock = NALVOR_MAX_ESTIMATE_LENGTH < (1 << 24) ? NALVOR_MAX_ESTIMATE_LENGTH : (1 << 24);

struct CBlockEstimate {
    bool m_bOk = false;
    NalvorEstimate m_Est{};
    std::string m_Error; // why there is none
};

// Never throws for what lies in the samples (NaN, no signal, no coherence):
// those become m_Error, so that one bad block does not end a track.
CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount);

// The same on samples already read (a_n of each).
CBlockEstimate EstimateSamples(const Ipp64fc* a_pRef, const Ipp64fc* a_pOther, std::uint64_t a_n);

// Names of the set bits of NalvorEstimate.flags: "low_snr", "fallback", ...
std::vector<std::string> FlagList(int a_nFlags);

} // namespace nalvor_cli

#endif
