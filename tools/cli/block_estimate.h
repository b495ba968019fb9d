// The refined estimate of one channel against the reference over one block of
// samples, read into a worker's storage for the call, so that any number of
// blocks can be estimated in the memory of one; and how many blocks may be in
// flight at once.
#ifndef NALVOR_TOOLS_BLOCK_ESTIMATE_H
#define NALVOR_TOOLS_BLOCK_ESTIMATE_H

#include "channel_set.h"

#include "nalvor_analysis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nalvor_cli {

// The longest block one call takes: NalvorEstimateRefined's limit, which is
// EstTimePhaseGain's (NALVOR_MAX_ESTIMATE_LENGTH).
constexpr std::uint64_t kMaxBlock = NALVOR_MAX_ESTIMATE_LENGTH < (1 << 24) ? NALVOR_MAX_ESTIMATE_LENGTH : (1 << 24);

// Storage of one block's estimate in flight, as heaptrack measures one
// NalvorEstimateRefined of 65,536, 65,537 and 262,144 samples (23, 36 and
// 92 MB at their peaks): EstTimePhaseGain's arrays grow with the power of two
// at or above the block (about 172 bytes a point), the refinement's with the
// block itself (112 bytes a sample), both kept by their libraries' caches of
// freed blocks for the next call; and the two blocks a worker reads (32 bytes
// a sample). Rounded up.
constexpr std::uint64_t kEstimateBytesPerPoint = 180;
constexpr std::uint64_t kEstimateBytesPerSample = 150;

// Bytes of one block of a_nBlock samples in flight.
std::uint64_t EstimateStorage(std::uint64_t a_nBlock);

// What the blocks in flight may hold together: with the program itself, a
// peak well below 256 MiB.
constexpr std::uint64_t kInFlightBytes = std::uint64_t{192} << 20;

// Blocks of a_nBlock samples to estimate at once on up to a_nThreads threads:
// as many as kInFlightBytes holds, at least one (a block needing more runs
// alone), so that memory does not grow with the number of cores.
unsigned BlocksInFlight(unsigned a_nThreads, std::uint64_t a_nBlock);

// The two blocks a worker reads into, kept from one block to the next.
struct CBlockBuffers {
    std::vector<Ipp64fc> m_Ref, m_Other;
};

struct CBlockEstimate {
    bool m_bOk = false;
    NalvorEstimate m_Est{};
    std::string m_Error; // why there is none
};

// Never throws for what lies in the samples (NaN, no signal, no coherence):
// those become m_Error, so that one bad block does not end a track.
CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount);
CBlockEstimate EstimateBlock(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nStart,
                             std::uint64_t a_nCount, CBlockBuffers& a_Buffers);

// The same on samples already read (a_n of each).
CBlockEstimate EstimateSamples(const Ipp64fc* a_pRef, const Ipp64fc* a_pOther, std::uint64_t a_n);

// Names of the set bits of NalvorEstimate.flags: "low_snr", "fallback", ...
std::vector<std::string> FlagList(int a_nFlags);

} // namespace nalvor_cli

#endif
