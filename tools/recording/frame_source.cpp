#include "frame_source.h"

#include "recording_error.h"
#include "sample_codec.h"
#include "sigmf_meta.h"

#include <algorithm>
#include <unistd.h>

namespace nalvor_rec {
namespace {

bool NamesPair(const std::string& a_Path) {
    for (const std::string suffix : {".sigmf-meta", ".sigmf-data"})
        if (a_Path.size() >= suffix.size() && a_Path.compare(a_Path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

} // namespace

CFrameSource::CFrameSource(const std::string& a_Path, const CReadOptions& a_Options, bool a_bAllowGaps,
                           const COpenRecording& a_Open)
    : m_Name(a_Path) {
    if (IsStdin(a_Path)) {
        OpenStdin(a_Options);
        return;
    }
    m_pReader = a_Open ? a_Open(a_Path) : std::make_unique<CRecordingReader>(a_Path, a_Options);
    m_nChannels = m_pReader->Channels();
    m_nTotal = m_pReader->Samples();
    m_fSampleRate = m_pReader->SampleRate();
    m_Type = m_pReader->Type();
    const std::vector<CGap> gaps = m_pReader->GapsInside(0, *m_nTotal);
    if (!gaps.empty() && !a_bAllowGaps)
        throw CRecordingError("'" + a_Path + "' spans a gap before sample " + std::to_string(gaps.front().m_nSample) +
                                  " (core:global_index); give " + a_Options.m_Names.m_AllowGaps + " to read across it",
                              NALVOR_ERROR_ARGUMENT);
}

void CFrameSource::OpenStdin(const CReadOptions& a_Options) {
    const COptionNames& names = a_Options.m_Names;
    m_Name = "standard input";
    if (a_Options.m_Format.empty())
        throw CRecordingError("standard input holds raw samples: give their datatype with " + names.m_Format,
                              NALVOR_ERROR_ARGUMENT);
    if (a_Options.m_fSampleRate && !(*a_Options.m_fSampleRate > 0 && *a_Options.m_fSampleRate < 1e300))
        throw CRecordingError(names.m_Rate + " must be a positive number of samples per second", NALVOR_ERROR_ARGUMENT);
    m_Type = ParseFormatName(a_Options.m_Format);
    m_nChannels = a_Options.m_nChannels.value_or(1);
    if (m_nChannels < 1 || m_nChannels > kMaxChannels)
        throw CRecordingError(names.m_Channels + " must be 1 to " + std::to_string(kMaxChannels),
                              NALVOR_ERROR_ARGUMENT);
    m_fSampleRate = a_Options.m_fSampleRate;
    m_pStream = std::make_unique<CRawStream>(STDIN_FILENO, m_Name, m_Type, m_nChannels);
}

COutputPlan CFrameSource::PlanFor(const std::string& a_Out) const {
    if (m_pReader)
        return OutputPlanOf(*m_pReader);
    COutputPlan plan;
    plan.m_Type = m_Type;
    plan.m_nChannels = m_nChannels;
    if (NamesPair(a_Out)) {
        plan.m_Meta = NewSigmfMeta(m_Type, "samples read from standard input");
        plan.m_Meta->m_nChannels = m_nChannels;
        if (m_nChannels > 1)
            plan.m_Meta->m_Json["global"]["core:num_channels"] = m_nChannels;
        if (m_fSampleRate)
            plan.m_Meta->m_Json["global"]["core:sample_rate"] = *m_fSampleRate;
    }
    return plan;
}

std::size_t CFrameSource::Read(std::size_t a_nFrames, Ipp64fc* const* a_ppOut) {
    std::size_t got = 0;
    if (m_pStream) {
        got = m_pStream->Read(a_nFrames, a_ppOut);
    } else {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(a_nFrames, *m_nTotal - m_nPosition));
        if (got > 0)
            m_pReader->ReadFrames(m_nPosition, got, a_ppOut);
        if (m_nPosition + got == *m_nTotal)
            m_pReader->Verify(); // at the end, before anything is made of the samples
    }
    if (m_bRequireFinite)
        RequireFinite(a_ppOut, got);
    m_nPosition += got;
    return got;
}

void CFrameSource::RequireFinite(Ipp64fc* const* a_ppOut, std::size_t a_nFrames) const {
    if (!m_Type.IsFloat()) // every integer is a finite fraction of full scale
        return;
    for (int c = 0; c < m_nChannels; ++c) {
        const std::int64_t bad = FirstNonFinite(a_ppOut[c], a_nFrames);
        if (bad >= 0)
            throw CRecordingError("'" + m_Name + "' has a sample that is NaN or infinite (sample " +
                                  std::to_string(m_nPosition + static_cast<std::uint64_t>(bad)) +
                                  (m_nChannels > 1 ? ", channel " + std::to_string(c) : std::string()) + ")");
    }
}

} // namespace nalvor_rec
