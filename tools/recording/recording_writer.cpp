#include "recording_writer.h"

#include "sample_codec.h"

namespace nalvor_rec {
namespace {

const std::string kMetaSuffix = ".sigmf-meta";
const std::string kDataSuffix = ".sigmf-data";

std::string WithoutPairSuffix(const std::string& a_Path) {
    for (const std::string& suffix : {kMetaSuffix, kDataSuffix})
        if (a_Path.size() >= suffix.size() && a_Path.compare(a_Path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return a_Path.substr(0, a_Path.size() - suffix.size());
    return a_Path;
}

} // namespace

CRecordingWriter::CRecordingWriter(const std::string& a_Path, const COutputPlan& a_Plan) : m_Plan(a_Plan) {
    CheckOutputPath(a_Path, a_Plan);
    m_Base = a_Plan.m_Meta ? WithoutPairSuffix(a_Path) : a_Path;
    m_pData = std::make_unique<COutputFile>(a_Plan.m_Meta ? m_Base + kDataSuffix : a_Path);
}

void CRecordingWriter::Append(const Ipp64fc* a_pFrames, std::size_t a_nFrames) {
    const std::size_t values = a_nFrames * static_cast<std::size_t>(m_Plan.m_nChannels);
    const std::size_t bytes = values * m_Plan.m_Type.SampleBytes();
    unsigned char* out = m_Bytes.Get(bytes);
    m_nClipped += EncodeInto(a_pFrames, values, m_Plan.m_Type, out);
    m_pData->Write(out, bytes);
    m_nFrames += a_nFrames;
}

std::size_t CRecordingWriter::Commit(const std::string& a_Comment, const nlohmann::json& a_Applied) {
    if (!m_Plan.m_Meta) {
        CommitOutputs({m_pData.get()});
        return m_nClipped;
    }
    COutputFile meta(m_Base + kMetaSuffix);
    meta.Write(OutputMeta(*m_Plan.m_Meta, m_nFrames, a_Comment, a_Applied).dump(2) + "\n");
    CommitOutputs({m_pData.get(), &meta}, m_Base + kMetaSuffix + ".lock");
    return m_nClipped;
}

} // namespace nalvor_rec
