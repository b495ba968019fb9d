#include "recording_writer.h"

#include "meta_bounds.h"
#include "output_target.h"
#include "recording_error.h"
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

bool NamesPair(const std::string& a_Path) { return WithoutPairSuffix(a_Path) != a_Path; }

// A SigMF pair is two files committed together, its metadata written last:
// refused, before anything is written, when a name of it is a stream.
void RequirePairOfFiles(const std::string& a_Base) {
    for (const std::string& suffix : {kDataSuffix, kMetaSuffix}) {
        const COutputTarget target = ResolveOutput(a_Base + suffix);
        if (target.m_Stream != nullptr)
            throw CRecordingError("output '" + a_Base + suffix + "' is " + target.m_Stream +
                                  "; a SigMF pair is written as two regular files (a stream takes raw samples: "
                                  "name it without the .sigmf suffix)");
    }
}

} // namespace

CRecordingWriter::CRecordingWriter(const std::string& a_Path, const COutputPlan& a_Plan) : m_Plan(a_Plan) {
    // A stream takes the samples alone, as raw ones.
    if (m_Plan.m_Meta && !NamesPair(a_Path) && ResolveOutput(a_Path).m_Stream != nullptr)
        m_Plan.m_Meta.reset();
    CheckOutputPath(a_Path, m_Plan);
    m_Base = m_Plan.m_Meta ? WithoutPairSuffix(a_Path) : a_Path;
    if (m_Plan.m_Meta)
        RequirePairOfFiles(m_Base);
    m_pData = std::make_unique<COutputFile>(m_Plan.m_Meta ? m_Base + kDataSuffix : a_Path, !m_Plan.m_Meta);
    if (m_Plan.m_Meta)
        m_pData->HashContent();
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
    m_pData->Finish(); // the data's hash goes into the metadata
    nlohmann::json json = OutputMeta(*m_Plan.m_Meta, m_nFrames, a_Comment, a_Applied);
    json["global"]["core:sha512"] = m_pData->ContentSha512();
    COutputFile meta(m_Base + kMetaSuffix);
    meta.Write(MetaText(json));
    CommitOutputs({m_pData.get(), &meta}, m_Base + kMetaSuffix + ".lock");
    return m_nClipped;
}

} // namespace nalvor_rec
