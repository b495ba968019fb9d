#include "sigmf_meta.h"

#include "meta_bounds.h"
#include "recording_error.h"

#include <algorithm>

namespace nalvor_rec {
namespace {

using nlohmann::json;

// The extensions this tool understands; recordings that require others are
// refused, since their samples may mean something else.
const char* const kKnownExtensions[] = {"nalvor"};

std::uint64_t Unsigned(const json& a_Obj, const char* a_Key, const std::string& a_Where) {
    const json& v = a_Obj.at(a_Key);
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0))
        throw CRecordingError(a_Where + ": " + a_Key + " must be a non-negative integer, not " + v.dump());
    return v.get<std::uint64_t>();
}

std::optional<std::uint64_t> OptionalUnsigned(const json& a_Obj, const char* a_Key, const std::string& a_Where) {
    if (!a_Obj.contains(a_Key))
        return std::nullopt;
    return Unsigned(a_Obj, a_Key, a_Where);
}

int Channels(const json& a_Global, const std::string& a_Name) {
    if (!a_Global.contains("core:num_channels"))
        return 1;
    const json& v = a_Global["core:num_channels"];
    if (!v.is_number_integer())
        throw CRecordingError("'" + a_Name + "' has core:num_channels " + v.dump() + " of type " + v.type_name() +
                              "; it must be an integer");
    const bool inRange = v.is_number_unsigned()
                             ? v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= std::uint64_t{kMaxChannels}
                             : v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= kMaxChannels;
    if (!inRange)
        throw CRecordingError("'" + a_Name + "' has core:num_channels " + v.dump() + "; it must be 1 to " +
                              std::to_string(kMaxChannels));
    return v.get<int>();
}

void CheckExtensions(const json& a_Global, const std::string& a_Name) {
    if (!a_Global.contains("core:extensions"))
        return;
    const json& list = a_Global["core:extensions"];
    if (!list.is_array())
        throw CRecordingError("'" + a_Name + "' has a core:extensions that is not an array");
    for (const json& e : list) {
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
            throw CRecordingError("'" + a_Name + "' has a core:extensions entry without a name");
        const std::string name = e["name"].get<std::string>();
        const bool known =
            std::find(std::begin(kKnownExtensions), std::end(kKnownExtensions), name) != std::end(kKnownExtensions);
        const json optional = e.value("optional", json(true));
        if (!optional.is_boolean())
            throw CRecordingError("'" + a_Name + "' has extension '" + name + "' whose optional is not true or false");
        if (!known && !optional.get<bool>())
            throw CRecordingError("'" + a_Name + "' requires extension '" + name +
                                  "' (optional: false), which this tool does not know");
    }
}

std::optional<double> SampleRate(const json& a_Global, const std::string& a_Name) {
    if (!a_Global.contains("core:sample_rate"))
        return std::nullopt;
    const json& v = a_Global["core:sample_rate"];
    if (!v.is_number() || !(v.get<double>() > 0) || v.get<double>() > 1e300)
        throw CRecordingError("'" + a_Name + "' has a core:sample_rate that is not a positive number");
    return v.get<double>();
}

std::optional<std::string> Dataset(const json& a_Global, const std::string& a_Name) {
    if (!a_Global.contains("core:dataset"))
        return std::nullopt;
    const json& v = a_Global["core:dataset"];
    // The dataset lies beside its metadata: a name only, never a path.
    if (!v.is_string() || v.get<std::string>().empty() ||
        v.get<std::string>().find_first_of("/\\") != std::string::npos || v.get<std::string>() == "." ||
        v.get<std::string>() == "..")
        throw CRecordingError("'" + a_Name + "' has a core:dataset that is not a file name beside it");
    return v.get<std::string>();
}

std::vector<CCapture> Captures(const json& a_Meta, const std::string& a_Name) {
    std::vector<CCapture> captures;
    if (a_Meta.contains("captures")) {
        const json& list = a_Meta["captures"];
        if (!list.is_array())
            throw CRecordingError("'" + a_Name + "' has captures that are not an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "'" + a_Name + "' capture " + std::to_string(i);
            if (!list[i].is_object() || !list[i].contains("core:sample_start"))
                throw CRecordingError(where + " has no core:sample_start");
            CCapture c;
            c.m_nSampleStart = Unsigned(list[i], "core:sample_start", where);
            c.m_nHeaderBytes = OptionalUnsigned(list[i], "core:header_bytes", where).value_or(0);
            c.m_nGlobalIndex = OptionalUnsigned(list[i], "core:global_index", where);
            if (!captures.empty() && c.m_nSampleStart <= captures.back().m_nSampleStart)
                throw CRecordingError(where + " does not start after the one before it (captures must be sorted)");
            captures.push_back(c);
        }
    }
    if (captures.empty())
        captures.push_back(CCapture{}); // SigMF implies one capture from sample 0
    if (captures.front().m_nSampleStart != 0)
        throw CRecordingError("'" + a_Name + "' has no capture at sample 0; its first samples belong to none");
    return captures;
}

std::vector<CGap> Gaps(const std::vector<CCapture>& a_Captures) {
    std::vector<CGap> gaps;
    for (std::size_t i = 1; i < a_Captures.size(); ++i) {
        const CCapture &a = a_Captures[i - 1], &b = a_Captures[i];
        if (!a.m_nGlobalIndex || !b.m_nGlobalIndex)
            continue;
        // Modulo 2^64, so that hostile indices cannot overflow.
        const std::uint64_t lost = (*b.m_nGlobalIndex - *a.m_nGlobalIndex) - (b.m_nSampleStart - a.m_nSampleStart);
        if (lost != 0)
            gaps.push_back(CGap{b.m_nSampleStart, static_cast<std::int64_t>(lost)});
    }
    return gaps;
}

void CheckAnnotations(const json& a_Meta, const std::string& a_Name) {
    if (!a_Meta.contains("annotations"))
        return;
    const json& list = a_Meta["annotations"];
    if (!list.is_array())
        throw CRecordingError("'" + a_Name + "' has annotations that are not an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "'" + a_Name + "' annotation " + std::to_string(i);
        if (!list[i].is_object() || !list[i].contains("core:sample_start"))
            throw CRecordingError(where + " has no core:sample_start");
        Unsigned(list[i], "core:sample_start", where);
        OptionalUnsigned(list[i], "core:sample_count", where);
    }
}

std::uint64_t SampleStart(const json& a_Annotation) {
    return a_Annotation.value("core:sample_start", std::uint64_t{0});
}

} // namespace

CSigmfMeta ParseSigmfMeta(const std::string& a_Text, const std::string& a_Name) {
    CSigmfMeta meta;
    RequireShallowJson(a_Text, a_Name);
    try {
        meta.m_Json = json::parse(a_Text);
    } catch (const json::exception& e) {
        throw CRecordingError("'" + a_Name + "' is not valid SigMF metadata: " + e.what());
    }
    if (!meta.m_Json.is_object() || !meta.m_Json.contains("global") || !meta.m_Json["global"].is_object())
        throw CRecordingError("'" + a_Name + "' is not valid SigMF metadata: no global object");
    const json& global = meta.m_Json["global"];
    if (!global.contains("core:datatype") || !global["core:datatype"].is_string())
        throw CRecordingError("'" + a_Name + "' has no global core:datatype");
    try {
        meta.m_Type = ParseSigmfDatatype(global["core:datatype"].get<std::string>());
    } catch (const CRecordingError& e) {
        throw CRecordingError("'" + a_Name + "': " + e.what());
    }
    if (global.value("core:metadata_only", json(false)) == json(true))
        throw CRecordingError("'" + a_Name + "' is metadata only (core:metadata_only): it has no samples");
    meta.m_nChannels = Channels(global, a_Name);
    CheckExtensions(global, a_Name);
    meta.m_fSampleRate = SampleRate(global, a_Name);
    meta.m_Dataset = Dataset(global, a_Name);
    meta.m_nTrailingBytes = OptionalUnsigned(global, "core:trailing_bytes", "'" + a_Name + "'").value_or(0);
    meta.m_Captures = Captures(meta.m_Json, a_Name);
    meta.m_Gaps = Gaps(meta.m_Captures);
    CheckAnnotations(meta.m_Json, a_Name);
    return meta;
}

std::vector<CSegment> LayoutSegments(const CSigmfMeta& a_Meta, std::uint64_t a_nBytes, const std::string& a_DataName) {
    const std::uint64_t bps = a_Meta.m_Type.SampleBytes() * static_cast<std::uint64_t>(a_Meta.m_nChannels);
    const std::string unit = a_Meta.m_nChannels == 1 ? a_Meta.m_Type.SigmfName() + " samples"
                                                     : "frames of " + std::to_string(a_Meta.m_nChannels) + " " +
                                                           a_Meta.m_Type.SigmfName() + " samples";
    if (a_Meta.m_nTrailingBytes > a_nBytes)
        throw CRecordingError("'" + a_DataName + "' is " + std::to_string(a_nBytes) +
                              " bytes, fewer than its core:trailing_bytes " + std::to_string(a_Meta.m_nTrailingBytes));
    const std::uint64_t end = a_nBytes - a_Meta.m_nTrailingBytes;
    std::vector<CSegment> segments;
    std::uint64_t pos = 0;
    for (std::size_t i = 0; i < a_Meta.m_Captures.size(); ++i) {
        const CCapture& c = a_Meta.m_Captures[i];
        if (c.m_nHeaderBytes > end - pos)
            throw CRecordingError("'" + a_DataName + "' ends inside the header bytes of capture " + std::to_string(i));
        pos += c.m_nHeaderBytes;
        const bool last = i + 1 == a_Meta.m_Captures.size();
        std::uint64_t bytes = end - pos;
        if (!last) {
            const std::uint64_t samples = a_Meta.m_Captures[i + 1].m_nSampleStart - c.m_nSampleStart;
            if (samples > bytes / bps)
                throw CRecordingError("'" + a_DataName + "' ends inside capture " + std::to_string(i) + " (it needs " +
                                      std::to_string(samples) + (a_Meta.m_nChannels == 1 ? " samples)" : " frames)"));
            bytes = samples * bps;
        } else if (bytes % bps != 0) {
            throw CRecordingError("'" + a_DataName + "' is truncated: " + std::to_string(bytes) +
                                  " bytes of its last capture are not a whole number of " + unit + " (" +
                                  std::to_string(bps) + " bytes each)");
        }
        segments.push_back(CSegment{c.m_nSampleStart, bytes / bps, pos});
        pos += bytes;
    }
    return segments;
}

nlohmann::json OutputMeta(const CSigmfMeta& a_Meta, std::uint64_t a_nSamples, const std::string& a_Comment,
                          const nlohmann::json& a_Applied) {
    json meta = a_Meta.m_Json;
    json& global = meta["global"];
    for (const char* key : {"core:sha512", "core:dataset", "core:trailing_bytes", "core:metadata_only"})
        global.erase(key); // the samples changed, and lie in a conforming dataset
    global["core:datatype"] = a_Meta.m_Type.SigmfName();
    if (!global.contains("core:version") || !global["core:version"].is_string())
        global["core:version"] = "1.0.0";
    json& extensions = global["core:extensions"];
    if (!extensions.is_array())
        extensions = json::array();
    bool declared = false;
    for (const json& e : extensions)
        declared = declared || (e.is_object() && e.value("name", "") == "nalvor");
    if (!declared)
        extensions.push_back({{"name", "nalvor"}, {"version", "1.0.0"}, {"optional", true}});
    json& captures = meta["captures"];
    if (!captures.is_array() || captures.empty())
        captures = json::array({{{"core:sample_start", 0}}});
    for (json& c : captures)
        c.erase("core:header_bytes");
    json& annotations = meta["annotations"];
    if (!annotations.is_array())
        annotations = json::array();
    annotations.push_back({{"core:sample_start", 0},
                           {"core:sample_count", a_nSamples},
                           {"core:comment", a_Comment},
                           {"nalvor:applied", a_Applied}});
    std::vector<json> sorted(annotations.begin(), annotations.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const json& a_A, const json& a_B) { return SampleStart(a_A) < SampleStart(a_B); });
    annotations = json(sorted);
    return meta;
}

CSigmfMeta NewSigmfMeta(const CDatatype& a_Type, const std::string& a_Description) {
    CSigmfMeta meta;
    meta.m_Type = a_Type;
    meta.m_Json = {{"global",
                    {{"core:datatype", a_Type.SigmfName()},
                     {"core:version", "1.0.0"},
                     {"core:recorder", "nalvor"},
                     {"core:description", a_Description}}},
                   {"captures", json::array({{{"core:sample_start", 0}}})},
                   {"annotations", json::array()}};
    meta.m_Captures.push_back(CCapture{});
    return meta;
}

} // namespace nalvor_rec
