#include "frame_source.h"

#include "cli_error.h"
#include "nalvor_recording.hpp"

#include <unistd.h>

namespace nalvor_cli {
namespace {

bool NamesPair(const std::string& a_Path) {
    for (const std::string suffix : {".sigmf-meta", ".sigmf-data"})
        if (a_Path.size() >= suffix.size() && a_Path.compare(a_Path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

} // namespace

CFrameSource::CFrameSource(const std::string& a_Path, const CReadRequest& a_Request) : m_Name(a_Path) {
    if (!IsStdin(a_Path)) {
        m_pReader = OpenRecording(a_Path, a_Request);
        m_nChannels = m_pReader->Channels();
        m_nTotal = m_pReader->Samples();
        m_fSampleRate = m_pReader->SampleRate();
        m_Type = m_pReader->Type();
        const std::vector<nalvor_rec::CGap> gaps = m_pReader->GapsInside(0, *m_nTotal);
        if (!gaps.empty() && !a_Request.m_bAllowGaps)
            throw CCliError("'" + a_Path + "' spans a gap before sample " + std::to_string(gaps.front().m_nSample) +
                            " (core:global_index); give --allow-gaps to read across it");
        return;
    }
    m_Name = "standard input";
    if (a_Request.m_Format.empty())
        throw CCliError("standard input holds raw samples: give their datatype with --format");
    if (a_Request.m_fSampleRate && !(*a_Request.m_fSampleRate > 0 && *a_Request.m_fSampleRate < 1e300))
        throw CCliError("--rate must be a positive number of samples per second");
    m_Type = nalvor_rec::ParseFormatName(a_Request.m_Format);
    m_nChannels = a_Request.m_nChannels.value_or(1);
    if (m_nChannels < 1 || m_nChannels > nalvor_rec::kMaxChannels)
        throw CCliError("--channels must be 1 to " + std::to_string(nalvor_rec::kMaxChannels));
    m_fSampleRate = a_Request.m_fSampleRate;
    m_pStream = std::make_unique<nalvor_rec::CRawStream>(STDIN_FILENO, m_Name, m_Type, m_nChannels);
}

nalvor_rec::COutputPlan CFrameSource::PlanFor(const std::string& a_Out) const {
    if (m_pReader)
        return nalvor_rec::OutputPlanOf(*m_pReader);
    nalvor_rec::COutputPlan plan;
    plan.m_Type = m_Type;
    plan.m_nChannels = m_nChannels;
    if (NamesPair(a_Out)) {
        plan.m_Meta = nalvor_rec::NewSigmfMeta(m_Type, "samples read from standard input");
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
        const std::int64_t bad = nalvor_rec::FirstNonFinite(a_ppOut[c], a_nFrames);
        if (bad >= 0)
            throw CCliError("'" + m_Name + "' has a sample that is NaN or infinite (sample " +
                            std::to_string(m_nPosition + static_cast<std::uint64_t>(bad)) +
                            (m_nChannels > 1 ? ", channel " + std::to_string(c) : std::string()) + ")");
    }
}

} // namespace nalvor_cli
