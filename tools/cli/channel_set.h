// The channels of an array: one recording of several interleaved channels,
// or several recordings taken as channels 0, 1, ... in the order given (each
// may hold several; their channels follow one another). Every channel must
// have the same length and sample rate; samples are read by channel and
// window, never the whole recording at once.
#ifndef NALVOR_TOOLS_CHANNEL_SET_H
#define NALVOR_TOOLS_CHANNEL_SET_H

#include "cli_recording.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

class CChannelSet {
public:
    // Opens every recording (a_Read.m_nChannels: --channels of raw files)
    // and checks that they fit together; throws CCliError or CRecordingError.
    CChannelSet(const std::vector<std::string>& a_Paths, const CReadRequest& a_Read);

    int Channels() const { return static_cast<int>(m_Channels.size()); }
    std::uint64_t Samples() const { return m_nSamples; }
    std::optional<double> SampleRate() const { return m_fSampleRate; }
    const std::vector<std::string>& Paths() const { return m_Paths; }
    // Every file read, so that an output never replaces one.
    std::vector<nalvor_rec::CFileId> Files() const;
    // "channel 2 ('b.sigmf-meta')", for messages.
    std::string Describe(int a_nChannel) const;

    // Throws unless 0 <= a_nChannel < Channels(), naming a_Option.
    void RequireChannel(int a_nChannel, const char* a_Option) const;
    // Throws when the window spans a gap (core:global_index) of any
    // recording, unless --allow-gaps was given.
    void RequireNoGap(std::uint64_t a_nOffset, std::uint64_t a_nCount) const;
    // One channel's window; throws for NaN or infinite samples. Safe to call
    // from several threads at once.
    void Read(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const;
    // Completes every recording's check against its core:sha512
    // (CRecordingReader::Verify); call before results are given.
    void Verify() const;
    // Several channels' windows, a_ppOut[c] for channel c (null: not read),
    // each recording's frames read once for all of them (where reading
    // channel by channel reads every frame once per channel). NaN and
    // infinite samples are left for NonFinite. Safe to call from several
    // threads at once.
    void ReadChannels(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* const* a_ppOut) const;
    // Why channel a_nChannel's window at a_pSamples (from a_nOffset) cannot be
    // estimated, worded as Read throws it, or empty when it is finite.
    std::string NonFinite(int a_nChannel, std::uint64_t a_nOffset, const Ipp64fc* a_pSamples,
                          std::uint64_t a_nCount) const;

private:
    struct CChannel {
        const nalvor_rec::CRecordingReader* m_pReader;
        int m_nIndex; // within its recording
    };
    std::vector<std::string> m_Paths;
    std::vector<CReader> m_Readers;
    std::vector<CChannel> m_Channels;
    std::uint64_t m_nSamples = 0;
    std::optional<double> m_fSampleRate;
    bool m_bAllowGaps = false;
};

} // namespace nalvor_cli

#endif
