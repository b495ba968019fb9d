#include "channel_set.h"

#include "cli_error.h"
#include "nalvor_recording.hpp"

#include <algorithm>

namespace nalvor_cli {

CChannelSet::CChannelSet(const std::vector<std::string>& a_Paths, const CReadRequest& a_Read)
    : m_Paths(a_Paths), m_bAllowGaps(a_Read.m_bAllowGaps) {
    if (a_Paths.empty())
        throw CCliError("no recording given");
    if (a_Read.m_nChannels && *a_Read.m_nChannels < 1)
        throw CCliError("--channels must be at least 1");
    for (const std::string& path : a_Paths)
        m_Readers.push_back(OpenRecording(path, a_Read));
    const nalvor_rec::CRecordingReader& first = *m_Readers.front();
    m_nSamples = first.Samples();
    for (const CReader& r : m_Readers) {
        if (r->Channels() != first.Channels())
            throw CCliError("channel counts differ: '" + first.Name() + "' holds " + std::to_string(first.Channels()) +
                            ", '" + r->Name() + "' " + std::to_string(r->Channels()));
        if (r->Samples() != m_nSamples)
            throw CCliError("lengths differ: '" + first.Name() + "' holds " + std::to_string(m_nSamples) +
                            " samples per channel, '" + r->Name() + "' " + std::to_string(r->Samples()));
        const std::optional<double> rate = r->SampleRate();
        if (rate && m_fSampleRate && *rate != *m_fSampleRate)
            throw CCliError("sample rates differ: " + std::to_string(*m_fSampleRate) + " Hz and '" + r->Name() + "' " +
                            std::to_string(*rate) + " Hz");
        if (rate)
            m_fSampleRate = rate;
        for (int c = 0; c < r->Channels(); ++c)
            m_Channels.push_back(CChannel{r.get(), c});
    }
    if (m_Channels.size() < 2)
        throw CCliError("'" + first.Name() +
                        "' holds one channel; give a recording of several channels or several recordings");
}

std::vector<nalvor_rec::CFileId> CChannelSet::Files() const {
    std::vector<nalvor_rec::CFileId> files;
    for (const CReader& r : m_Readers)
        files.insert(files.end(), r->Files().begin(), r->Files().end());
    return files;
}

std::string CChannelSet::Describe(int a_nChannel) const {
    const CChannel& c = m_Channels[static_cast<std::size_t>(a_nChannel)];
    return "channel " + std::to_string(a_nChannel) + " ('" + c.m_pReader->Name() + "')";
}

void CChannelSet::RequireChannel(int a_nChannel, const char* a_Option) const {
    if (a_nChannel < 0 || a_nChannel >= Channels())
        throw CCliError(std::string(a_Option) + " " + std::to_string(a_nChannel) + " is not a channel: there are " +
                        std::to_string(Channels()) + " (0 to " + std::to_string(Channels() - 1) + ")");
}

void CChannelSet::RequireNoGap(std::uint64_t a_nOffset, std::uint64_t a_nCount) const {
    if (m_bAllowGaps)
        return;
    for (const CReader& r : m_Readers) {
        const std::vector<nalvor_rec::CGap> gaps = r->GapsInside(a_nOffset, a_nCount);
        if (!gaps.empty())
            throw CCliError("the window of '" + r->Name() + "' from sample " + std::to_string(a_nOffset) +
                            " spans a gap before sample " + std::to_string(gaps.front().m_nSample) +
                            " (core:global_index); pick a window without one or give --allow-gaps");
    }
}

void CChannelSet::Read(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const {
    const CChannel& c = m_Channels[static_cast<std::size_t>(a_nChannel)];
    c.m_pReader->ReadChannel(c.m_nIndex, a_nOffset, a_nCount, a_pOut);
    const std::string why = NonFinite(a_nChannel, a_nOffset, a_pOut, a_nCount);
    if (!why.empty())
        throw CCliError(why);
}

void CChannelSet::Verify() const {
    for (const CReader& r : m_Readers)
        VerifyRecording(*r);
}

void CChannelSet::ReadChannels(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* const* a_ppOut) const {
    std::size_t first = 0; // of the recording's channels in the set
    for (const CReader& r : m_Readers) {
        const std::size_t end = first + static_cast<std::size_t>(r->Channels());
        if (std::any_of(a_ppOut + first, a_ppOut + end, [](const Ipp64fc* a_p) { return a_p != nullptr; }))
            r->ReadFrames(a_nOffset, a_nCount, a_ppOut + first);
        first = end;
    }
}

std::string CChannelSet::NonFinite(int a_nChannel, std::uint64_t a_nOffset, const Ipp64fc* a_pSamples,
                                   std::uint64_t a_nCount) const {
    const std::int64_t bad = nalvor_rec::FirstNonFinite(a_pSamples, static_cast<std::size_t>(a_nCount));
    if (bad < 0)
        return std::string();
    return Describe(a_nChannel) + " has a sample that is NaN or infinite (sample " +
           std::to_string(a_nOffset + static_cast<std::uint64_t>(bad)) + ")";
}

} // namespace nalvor_cli
