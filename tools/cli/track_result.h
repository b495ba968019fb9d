// A track's result: every channel's blocks with their estimates (or why
// there is none) and where NalvorTrackBlocks put them, and the drift
// summary of each channel (NalvorSummarizeDriftOverlapped). The printers of
// track_print.h read it.
#ifndef NALVOR_TOOLS_TRACK_RESULT_H
#define NALVOR_TOOLS_TRACK_RESULT_H

#include "block_estimate.h"
#include "cli_error.h"
#include "cli_recording.h"
#include "track_layout.h"

#include "nalvor_analysis.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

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

// One block of one channel.
struct CTrackRow {
    CBlock m_Block;
    CBlockEstimate m_Est;
    std::optional<NalvorTrackPoint> m_Point; // none for a block without estimate
};

struct CTrackChannel {
    int m_nChannel;
    std::vector<CTrackRow> m_Rows; // every block, in order
    NalvorDriftSummary m_Summary;
    std::size_t m_nFailed; // blocks without estimate
};

// What the track was asked for and read.
struct CTrackHead {
    int m_nReference;
    long long m_nBlock;
    std::uint64_t m_nHop;
    std::optional<double> m_fRate;
};

struct CTrackResult {
    CTrackHead m_Head;
    std::size_t m_nBlocks; // per channel
    std::vector<CTrackChannel> m_Channels;
};

// The estimates of the channels a_Others (a_Est[k * blocks + b]) tracked in
// block order; throws for a channel none of whose blocks was estimated.
CTrackResult TrackChannels(const CTrackHead& a_Head, const std::vector<CBlock>& a_Blocks,
                           const std::vector<int>& a_Others, const std::vector<CBlockEstimate>& a_Est,
                           const CChannelNames& a_Names);

} // namespace nalvor_cli

#endif
