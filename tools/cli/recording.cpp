#include "recording.h"

#include "atomic_file.h"
#include "cli_error.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace nalvor_cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kMetaSuffix = ".sigmf-meta";
const char* const kDataSuffix = ".sigmf-data";

bool EndsWith(const std::string& a_s, const std::string& a_Suffix) {
    return a_s.size() >= a_Suffix.size() && a_s.compare(a_s.size() - a_Suffix.size(), a_Suffix.size(), a_Suffix) == 0;
}

std::string StripSigmfSuffix(const std::string& a_Path) {
    for (const char* suffix : {kMetaSuffix, kDataSuffix})
        if (EndsWith(a_Path, suffix))
            return a_Path.substr(0, a_Path.size() - std::string(suffix).size());
    return a_Path;
}

// The SigMF base name of an input, or nothing for a raw file.
std::optional<std::string> SigmfBase(const std::string& a_Path) {
    if (EndsWith(a_Path, kMetaSuffix) || EndsWith(a_Path, kDataSuffix))
        return StripSigmfSuffix(a_Path);
    if (!fs::exists(a_Path) && fs::exists(a_Path + kMetaSuffix))
        return a_Path;
    return std::nullopt;
}

std::string ReadWholeFile(const std::string& a_Path) {
    std::ifstream in(a_Path, std::ios::binary);
    if (!in)
        throw CCliError("cannot open '" + a_Path + "': no such file or not readable");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReadSigmfMeta(const std::string& a_Base, CRecording& a_Rec) {
    const std::string path = a_Base + kMetaSuffix;
    try {
        a_Rec.m_Meta = json::parse(ReadWholeFile(path));
    } catch (const json::exception& e) {
        throw CCliError("'" + path + "' is not valid SigMF metadata: " + e.what());
    }
    const json& global = a_Rec.m_Meta.is_object() ? a_Rec.m_Meta.value("global", json()) : json();
    if (!global.is_object() || !global.contains("core:datatype") || !global["core:datatype"].is_string())
        throw CCliError("'" + path + "' has no global core:datatype");
    a_Rec.m_eFormat = ParseSigmfDatatype(global["core:datatype"].get<std::string>());
    if (global.contains("core:num_channels") && global["core:num_channels"] != 1)
        throw CCliError("'" + path + "' holds several channels; only single-channel recordings are supported");
    if (global.contains("core:sample_rate")) {
        if (!global["core:sample_rate"].is_number() || !(global["core:sample_rate"].get<double>() > 0))
            throw CCliError("'" + path + "' has a core:sample_rate that is not a positive number");
        a_Rec.m_fSampleRate = global["core:sample_rate"].get<double>();
    }
    a_Rec.m_bSigmf = true;
}

ESampleFormat RawFormat(const std::string& a_Path, const std::string& a_Format) {
    if (!a_Format.empty())
        return ParseFormat(a_Format);
    const std::string ext = fs::path(a_Path).extension().string();
    if (ext == ".cf64" || ext == ".cf32" || ext == ".ci16" || ext == ".ci8")
        return ParseFormat(ext.substr(1));
    throw CCliError("'" + a_Path + "' is not a SigMF recording; give its sample format with --format");
}

void ReadSamples(const std::string& a_DataPath, const CReadRequest& a_Request, CRecording& a_Rec) {
    std::ifstream in(a_DataPath, std::ios::binary | std::ios::ate);
    if (!in)
        throw CCliError("cannot open '" + a_DataPath + "': no such file or not readable");
    const auto bytes = static_cast<std::size_t>(in.tellg());
    const std::size_t bps = BytesPerSample(a_Rec.m_eFormat);
    if (bytes % bps != 0)
        throw CCliError("'" + a_DataPath + "' is truncated: " + std::to_string(bytes) +
                        " bytes is not a whole number of " + FormatName(a_Rec.m_eFormat) + " samples (" +
                        std::to_string(bps) + " bytes each)");
    a_Rec.m_nFileSamples = bytes / bps;
    if (a_Rec.m_nFileSamples == 0)
        throw CCliError("'" + a_DataPath + "' holds no samples");
    const std::size_t offset = a_Request.m_nOffset;
    if (offset >= a_Rec.m_nFileSamples || (a_Request.m_nCount && *a_Request.m_nCount > a_Rec.m_nFileSamples - offset))
        throw CCliError("window of '" + a_Rec.m_Name + "' (offset " + std::to_string(offset) + ", count " +
                        (a_Request.m_nCount ? std::to_string(*a_Request.m_nCount) : std::string("to end")) +
                        ") lies outside its " + std::to_string(a_Rec.m_nFileSamples) + " samples");
    const std::size_t count = a_Request.m_nCount.value_or(a_Rec.m_nFileSamples - offset);
    if (count == 0)
        throw CCliError("window of '" + a_Rec.m_Name + "' is empty");
    if (count > static_cast<std::size_t>(INT_MAX))
        throw CCliError("'" + a_Rec.m_Name + "' has " + std::to_string(count) +
                        " samples in its window; the library takes at most " + std::to_string(INT_MAX));
    std::vector<unsigned char> raw(count * bps);
    in.seekg(static_cast<std::streamoff>(offset * bps));
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (!in)
        throw CCliError("cannot read '" + a_DataPath + "'");
    a_Rec.m_Samples = DecodeSamples(raw.data(), count, a_Rec.m_eFormat);
    a_Rec.m_nOffset = offset;
}

json AnnotatedMeta(const CRecording& a_Source, std::size_t a_nSamples, const std::string& a_Comment,
                   const json& a_Applied) {
    json meta = a_Source.m_Meta;
    json& global = meta["global"];
    global.erase("core:sha512"); // the samples changed
    json& extensions = global["core:extensions"];
    if (!extensions.is_array())
        extensions = json::array();
    bool declared = false;
    for (const json& e : extensions)
        declared = declared || (e.is_object() && e.value("name", "") == "nalvor");
    if (!declared)
        extensions.push_back({{"name", "nalvor"}, {"version", "1.0.0"}, {"optional", true}});
    json& annotations = meta["annotations"];
    if (!annotations.is_array())
        annotations = json::array();
    annotations.push_back({{"core:sample_start", 0},
                           {"core:sample_count", a_nSamples},
                           {"core:comment", a_Comment},
                           {"nalvor:applied", a_Applied}});
    if (!meta.contains("captures"))
        meta["captures"] = json::array({{{"core:sample_start", 0}}});
    return meta;
}

} // namespace

CRecording ReadRecording(const std::string& a_Path, const CReadRequest& a_Request) {
    CRecording rec;
    rec.m_Name = a_Path;
    const std::optional<std::string> base = SigmfBase(a_Path);
    if (base) {
        if (!a_Request.m_Format.empty())
            throw CCliError("'" + a_Path + "' is a SigMF recording; its metadata gives the format, drop --format");
        ReadSigmfMeta(*base, rec);
        ReadSamples(*base + kDataSuffix, a_Request, rec);
    } else {
        if (!fs::exists(a_Path))
            throw CCliError("cannot open '" + a_Path + "': no such file");
        rec.m_eFormat = RawFormat(a_Path, a_Request.m_Format);
        ReadSamples(a_Path, a_Request, rec);
    }
    return rec;
}

std::size_t WriteRecording(const std::string& a_Path, const CRecording& a_Source, const std::vector<Ipp64fc>& a_Samples,
                           const std::string& a_Comment, const json& a_Applied) {
    std::size_t clipped = 0;
    const std::vector<unsigned char> bytes = EncodeSamples(a_Samples, a_Source.m_eFormat, &clipped);
    if (!a_Source.m_bSigmf) {
        CAtomicFile out(a_Path);
        out.Write(bytes.data(), bytes.size());
        out.Commit();
        return clipped;
    }
    const std::string base = StripSigmfSuffix(a_Path);
    CAtomicFile data(base + kDataSuffix);
    data.Write(bytes.data(), bytes.size());
    data.Close();
    CAtomicFile meta(base + kMetaSuffix);
    meta.Write(AnnotatedMeta(a_Source, a_Samples.size(), a_Comment, a_Applied).dump(2) + "\n");
    meta.Close();
    data.Commit();
    meta.Commit();
    return clipped;
}

} // namespace nalvor_cli
