#include "channel_set.h"

#include "recording_error.h"
#include "sample_codec.h"

#include <algorithm>

namespace nalvor_rec {

CChannelSet::CChannelSet(const std::vector<std::string>& a_Paths, const CReadOptions& a_Options, bool a_bAllowGaps,
                         const COpenRecording& a_Open)
    : m_Paths(a_Paths), m_Names(a_Options.m_Names), m_bAllowGaps(a_bAllowGaps) {
    if (a_Paths.empty())
        throw CRecordingError("no recording given", NALVOR_ERROR_ARGUMENT);
    if (a_Options.m_nChannels && *a_Options.m_nChannels < 1)
        throw CRecordingError(m_Names.m_Channels + " must be at least 1", NALVOR_ERROR_ARGUMENT);
    for (const std::string& path : a_Paths)
        m_Readers.push_back(a_Open ? a_Open(path) : std::make_unique<CRecordingReader>(path, a_Options));
    const CRecordingReader& first = *m_Readers.front();
    m_nSamples = first.Samples();
    for (const std::unique_ptr<CRecordingReader>& r : m_Readers) {
        if (r->Channels() != first.Channels())
            throw CRecordingError("channel counts differ: '" + first.Name() + "' holds " +
                                      std::to_string(first.Channels()) + ", '" + r->Name() + "' " +
                                      std::to_string(r->Channels()),
                                  NALVOR_ERROR_ARGUMENT);
        if (r->Samples() != m_nSamples)
            throw CRecordingError("lengths differ: '" + first.Name() + "' holds " + std::to_string(m_nSamples) +
                                      " samples per channel, '" + r->Name() + "' " + std::to_string(r->Samples()),
                                  NALVOR_ERROR_ARGUMENT);
        const std::optional<double> rate = r->SampleRate();
        if (rate && m_fSampleRate && *rate != *m_fSampleRate)
            throw CRecordingError("sample rates differ: " + std::to_string(*m_fSampleRate) + " Hz and '" + r->Name() +
                                      "' " + std::to_string(*rate) + " Hz",
                                  NALVOR_ERROR_ARGUMENT);
        if (rate)
            m_fSampleRate = rate;
        for (int c = 0; c < r->Channels(); ++c)
            m_Channels.push_back(CChannel{r.get(), c});
    }
    if (m_Channels.size() < 2)
        throw CRecordingError("'" + first.Name() +
                                  "' holds one channel; give a recording of several channels or several recordings",
                              NALVOR_ERROR_ARGUMENT);
}

std::vector<CFileId> CChannelSet::Files() const {
    std::vector<CFileId> files;
    for (const std::unique_ptr<CRecordingReader>& r : m_Readers)
        files.insert(files.end(), r->Files().begin(), r->Files().end());
    return files;
}

std::string CChannelSet::Describe(int a_nChannel) const {
    const CChannel& c = m_Channels[static_cast<std::size_t>(a_nChannel)];
    return "channel " + std::to_string(a_nChannel) + " ('" + c.m_pReader->Name() + "')";
}

void CChannelSet::RequireChannel(int a_nChannel, const char* a_Option) const {
    if (a_nChannel < 0 || a_nChannel >= Channels())
        throw CRecordingError(std::string(a_Option) + " " + std::to_string(a_nChannel) +
                                  " is not a channel: there are " + std::to_string(Channels()) + " (0 to " +
                                  std::to_string(Channels() - 1) + ")",
                              NALVOR_ERROR_ARGUMENT);
}

void CChannelSet::RequireNoGap(std::uint64_t a_nOffset, std::uint64_t a_nCount) const {
    if (m_bAllowGaps)
        return;
    for (const std::unique_ptr<CRecordingReader>& r : m_Readers) {
        const std::vector<CGap> gaps = r->GapsInside(a_nOffset, a_nCount);
        if (!gaps.empty())
            throw CRecordingError("the window of '" + r->Name() + "' from sample " + std::to_string(a_nOffset) +
                                      " spans a gap before sample " + std::to_string(gaps.front().m_nSample) +
                                      " (core:global_index); pick a window without one or give " + m_Names.m_AllowGaps,
                                  NALVOR_ERROR_ARGUMENT);
    }
}

void CChannelSet::ReadAsIs(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const {
    const CChannel& c = m_Channels[static_cast<std::size_t>(a_nChannel)];
    c.m_pReader->ReadChannel(c.m_nIndex, a_nOffset, a_nCount, a_pOut);
}

void CChannelSet::Read(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const {
    ReadAsIs(a_nChannel, a_nOffset, a_nCount, a_pOut);
    const std::string why = NonFinite(a_nChannel, a_nOffset, a_pOut, a_nCount);
    if (!why.empty())
        throw CRecordingError(why);
}

void CChannelSet::ReadChannels(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* const* a_ppOut) const {
    std::size_t first = 0; // of the recording's channels in the set
    for (const std::unique_ptr<CRecordingReader>& r : m_Readers) {
        const std::size_t end = first + static_cast<std::size_t>(r->Channels());
        if (std::any_of(a_ppOut + first, a_ppOut + end, [](const Ipp64fc* a_p) { return a_p != nullptr; }))
            r->ReadFrames(a_nOffset, a_nCount, a_ppOut + first);
        first = end;
    }
}

std::string CChannelSet::NonFinite(int a_nChannel, std::uint64_t a_nOffset, const Ipp64fc* a_pSamples,
                                   std::uint64_t a_nCount) const {
    const std::int64_t bad = FirstNonFinite(a_pSamples, static_cast<std::size_t>(a_nCount));
    if (bad < 0)
        return std::string();
    return Describe(a_nChannel) + " has a sample that is NaN or infinite (sample " +
           std::to_string(a_nOffset + static_cast<std::uint64_t>(bad)) + ")";
}

} // namespace nalvor_rec
