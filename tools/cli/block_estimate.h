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

// Storage of the blocks in flight, in bytes per point of the power of two N
// at or above the block and per sample of the block. One NalvorEstimateRefined
// holds at most about 110 bytes a point at once (EstTimePhaseGain's 72 with
// its transforms' work buffers, or the refinement's spectra and per-bin sums);
// a worker adds the blocks it reads (16 bytes a sample each, two for a pair)
// and its share of the heap's slack, measured as the peak's growth from one
// block in flight to the next: 120-130 bytes a point and 32 a sample at
// 65,536 and 262,144 with two blocks read.
constexpr std::uint64_t kEstimateBytesPerPoint = 130;
constexpr std::uint64_t kEstimateBytesPerSample = 16;
constexpr std::uint64_t kBytesPerSampleRead = 16;
// Besides, each of the two libraries keeps up to a dozen freed blocks for the
// next call (platform/block_cache.h): with few blocks in flight that is one
// more estimate's storage, which is why one refined estimate alone peaks at
// about 220 bytes a point (heaptrack: 15.8, 30.0 and 125 MB at 65,536, 65,537
// and 262,145 samples, the caller's blocks included).
constexpr std::uint64_t kCachedBytesPerPoint = 220;

// Bytes of one block of a_nBlock samples in flight, its worker holding
// a_nChannelsRead channels of it.
std::uint64_t EstimateStorage(std::uint64_t a_nBlock, unsigned a_nChannelsRead = 2);

// What the blocks in flight and the caches may hold together: with the
// program itself, a peak well below 256 MiB.
constexpr std::uint64_t kInFlightBytes = std::uint64_t{192} << 20;

// Blocks of a_nBlock samples to estimate at once on up to a_nThreads threads:
// as many as kInFlightBytes holds beside the caches, at least one (a block
// needing more runs alone), so that memory does not grow with the number of
// cores.
unsigned BlocksInFlight(unsigned a_nThreads, std::uint64_t a_nBlock, unsigned a_nChannelsRead = 2);

// The two blocks a worker reads into, kept from one block to the next.
struct CBlockBuffers {
    std::vector<Ipp64fc> m_Ref, m_Other;
};

// The channels measured split into groups, one block of a group a task: the
// largest groups (the fewest reads of each block's frames) that keep as many
// workers busy as pairs of channels would, each worker holding its group's
// channels and the reference. Groups differ in size by one at most.
class CChannelGroups {
public:
    CChannelGroups(unsigned a_nThreads, std::uint64_t a_nBlock, std::size_t a_nBlocks,
                   const std::vector<int>& a_Others);
    std::size_t Count() const { return m_nGroups; }
    unsigned Workers() const { return m_nWorkers; }
    // Index in a_Others of group a_g's first channel, and its channels.
    std::size_t First(std::size_t a_g) const { return a_g * m_Others.size() / m_nGroups; }
    std::vector<int> Channels(std::size_t a_g) const;

private:
    std::vector<int> m_Others;
    std::size_t m_nGroups = 1;
    unsigned m_nWorkers = 1;
};

// Every channel of one block, read into by a worker, kept from one block to
// the next.
struct CFrameBuffers {
    std::vector<std::vector<Ipp64fc>> m_Channels;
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

// The estimates of the channels a_Others against the reference over one
// block, in their order, from one read of the block's frames: the same as
// EstimateBlock gives for each. The worker holds 1 + a_Others.size()
// channels of the block.
std::vector<CBlockEstimate> EstimateBlockChannels(const CChannelSet& a_Set, int a_nReference,
                                                  const std::vector<int>& a_Others, std::uint64_t a_nStart,
                                                  std::uint64_t a_nCount, CFrameBuffers& a_Buffers);

// The same on samples already read (a_n of each).
CBlockEstimate EstimateSamples(const Ipp64fc* a_pRef, const Ipp64fc* a_pOther, std::uint64_t a_n);

// Names of the set bits of NalvorEstimate.flags: "low_snr", "fallback", ...
std::vector<std::string> FlagList(int a_nFlags);

} // namespace nalvor_cli

#endif
