// The refined estimate of one channel against the reference over one block of
// samples, read for the call, so that any number of blocks can be estimated
// in the memory of one; and how many blocks may be in flight at once.
#ifndef NALVOR_TOOLS_BLOCK_ESTIMATE_H
#define NALVOR_TOOLS_BLOCK_ESTIMATE_H

#include "cli_recording.h"

#include "nalvor_analysis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nalvor_cli {

// Blocks of a_nBlock samples to estimate at once on up to a_nThreads threads,
// each worker holding a_nChannelsRead channels of its block: as many as
// NalvorEstimatesInFlight fits in the analysis library's default budget, so
// that memory does not grow with the number of cores.
unsigned BlocksInFlight(unsigned a_nThreads, std::uint64_t a_nBlock, unsigned a_nChannelsRead = 2);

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

// The estimates of the channels a_Others against the reference over one
// block, in their order, from one read of the block's frames: the same as
// EstimateBlock gives for each. The worker holds 1 + a_Others.size()
// channels of the block.
std::vector<CBlockEstimate> EstimateBlockChannels(const CChannelSet& a_Set, int a_nReference,
                                                  const std::vector<int>& a_Others, std::uint64_t a_nStart,
                                                  std::uint64_t a_nCount, CFrameBuffers& a_Buffers);

// The same on samples already read (a_n of each).
CBlockEstimate EstimateSamples(const Ipp64fc* a_pRef, const Ipp64fc* a_pOther, std::uint64_t a_n);

} // namespace nalvor_cli

#endif
