// SigMF metadata from hostile text: parsing either refuses with a
// CRecordingError or gives a layout that stays inside the dataset, and the
// metadata written from it is a conforming recording's.
#include "meta_bounds.h"
#include "recording_error.h"
#include "sigmf_meta.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool a_bOk, const char* a_What) {
    if (!a_bOk) {
        std::fprintf(stderr, "check failed: %s\n", a_What);
        std::abort();
    }
}

void CheckLayout(const nalvor_rec::CSigmfMeta& a_Meta, std::uint64_t a_nBytes) {
    const auto segments = nalvor_rec::LayoutSegments(a_Meta, a_nBytes, "data");
    std::uint64_t next = 0, lastByte = 0;
    for (const auto& s : segments) {
        Check(s.m_nFirstSample == next, "segments are contiguous in samples");
        Check(s.m_nByteOffset >= lastByte, "segments do not overlap in bytes");
        Check(s.m_nSamples <= (a_nBytes - s.m_nByteOffset) / a_Meta.m_Type.SampleBytes(), "segment inside the data");
        next += s.m_nSamples;
        lastByte = s.m_nByteOffset + s.m_nSamples * a_Meta.m_Type.SampleBytes();
    }
    Check(lastByte + a_Meta.m_nTrailingBytes <= a_nBytes, "trailing bytes kept out");
}

void CheckOutput(const nalvor_rec::CSigmfMeta& a_Meta) {
    const nlohmann::json out = nalvor_rec::OutputMeta(a_Meta, 10, "fuzz", {{"operation", "fuzz"}});
    // As written: the same JSON, and no larger than a small multiple of it
    // compact, however its values nest.
    const std::string text = nalvor_rec::MetaText(out);
    Check(nlohmann::json::parse(text) == out, "metadata text reads back");
    Check(text.size() <= 4 * out.dump().size() + 64, "metadata text stays near its compact size");
    const nlohmann::json& g = out["global"];
    Check(!g.contains("core:dataset") && !g.contains("core:trailing_bytes") && !g.contains("core:sha512"),
          "output is a conforming dataset without a hash");
    Check(g["core:datatype"] == a_Meta.m_Type.SigmfName() && g["core:version"].is_string(), "output global");
    std::uint64_t previous = 0;
    for (const auto& a : out["annotations"]) {
        const std::uint64_t start = a["core:sample_start"].get<std::uint64_t>();
        Check(start >= previous, "annotations sorted");
        previous = start;
    }
    for (const auto& c : out["captures"])
        Check(!c.contains("core:header_bytes"), "no header bytes in the output");
    // The output parses again as the same datatype.
    Check(nalvor_rec::ParseSigmfMeta(out.dump(), "out").m_Type == a_Meta.m_Type, "output parses again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    if (a_nSize < 8)
        return 0;
    std::uint64_t bytes;
    std::memcpy(&bytes, a_pData, sizeof bytes);
    bytes %= std::uint64_t{1} << 40;
    const std::string text(reinterpret_cast<const char*>(a_pData) + 8, a_nSize - 8);
    try {
        const nalvor_rec::CSigmfMeta meta = nalvor_rec::ParseSigmfMeta(text, "meta");
        Check(!meta.m_Captures.empty() && meta.m_Captures.front().m_nSampleStart == 0, "captures from sample 0");
        CheckOutput(meta);
        CheckLayout(meta, bytes);
    } catch (const nalvor_rec::CRecordingError&) {
    }
    return 0;
}
