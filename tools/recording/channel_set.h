// The channels of an array: one recording of several interleaved channels,
// or several recordings taken as channels 0, 1, ... in the order given (each
// may hold several; their channels follow one another). Every channel must
// have the same length and sample rate; samples are read by channel and
// window, never the whole recording at once.
#ifndef NALVOR_RECORDING_CHANNEL_SET_H
#define NALVOR_RECORDING_CHANNEL_SET_H

#include "frame_source.h"
#include "input_file.h"
#include "recording.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_rec {

class CChannelSet {
public:
    // Opens every recording with a_Open (by default with a_Options, whose
    // m_nChannels is each raw file's) and checks that they fit together;
    // throws CRecordingError, naming options as a_Options does. A window must
    // span no gap unless a_bAllowGaps.
    CChannelSet(const std::vector<std::string>& a_Paths, const CReadOptions& a_Options, bool a_bAllowGaps,
                const COpenRecording& a_Open = {});

    int Channels() const { return static_cast<int>(m_Channels.size()); }
    std::uint64_t Samples() const { return m_nSamples; }
    std::optional<double> SampleRate() const { return m_fSampleRate; }
    const std::vector<std::string>& Paths() const { return m_Paths; }
    // Every file read, so that an output never replaces one.
    std::vector<CFileId> Files() const;
    // The recordings, in the order given.
    const std::vector<std::unique_ptr<CRecordingReader>>& Readers() const { return m_Readers; }
    // "channel 2 ('b.sigmf-meta')", for messages.
    std::string Describe(int a_nChannel) const;

    // Throws unless 0 <= a_nChannel < Channels(), naming a_Option.
    void RequireChannel(int a_nChannel, const char* a_Option) const;
    // Throws when the window spans a gap (core:global_index) of any
    // recording, unless gaps are allowed.
    void RequireNoGap(std::uint64_t a_nOffset, std::uint64_t a_nCount) const;
    // One channel's window; throws for NaN or infinite samples. Safe to call
    // from several threads at once.
    void Read(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const;
    // The same, NaN and infinite samples left for NonFinite.
    void ReadAsIs(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const;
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
        const CRecordingReader* m_pReader;
        int m_nIndex; // within its recording
    };
    std::vector<std::string> m_Paths;
    std::vector<std::unique_ptr<CRecordingReader>> m_Readers;
    COptionNames m_Names;
    std::vector<CChannel> m_Channels;
    std::uint64_t m_nSamples = 0;
    std::optional<double> m_fSampleRate;
    bool m_bAllowGaps = false;
};

} // namespace nalvor_rec

#endif
