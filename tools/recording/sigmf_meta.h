// SigMF metadata: what a reader needs from a .sigmf-meta file (datatype,
// channels, sample rate, required extensions, where the samples lie in the
// dataset), and the metadata of a recording this tool writes from it.
#ifndef NALVOR_RECORDING_SIGMF_META_H
#define NALVOR_RECORDING_SIGMF_META_H

#include "datatype.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_rec {

struct CCapture {
    std::uint64_t m_nSampleStart = 0;
    std::uint64_t m_nHeaderBytes = 0; // not samples, before this capture's samples
    std::optional<std::uint64_t> m_nGlobalIndex;
};

// Samples lost (or, when negative, repeated) between two captures: their
// core:global_index moved by m_nLost more than their core:sample_start.
struct CGap {
    std::uint64_t m_nSample = 0; // the first sample after the gap
    std::int64_t m_nLost = 0;
};

// A run of samples stored contiguously in the dataset.
struct CSegment {
    std::uint64_t m_nFirstSample = 0, m_nSamples = 0, m_nByteOffset = 0;
};

struct CSigmfMeta {
    nlohmann::json m_Json;
    CDatatype m_Type;
    int m_nChannels = 1; // core:num_channels: samples interleaved, channel-minor
    std::optional<double> m_fSampleRate;
    std::optional<std::string> m_Dataset; // core:dataset: a file beside the metadata
    std::uint64_t m_nTrailingBytes = 0;
    std::vector<CCapture> m_Captures; // sorted; never empty
    std::vector<CGap> m_Gaps;
};

// Parses and checks metadata text; a_Name names it in messages. Throws
// CRecordingError for anything a reader cannot honour.
CSigmfMeta ParseSigmfMeta(const std::string& a_Text, const std::string& a_Name);

// The most channels a recording may hold: far beyond any array, and small
// enough that a frame's size cannot overflow.
constexpr int kMaxChannels = 4096;

// Where the samples lie in a dataset of a_nBytes bytes, counted in frames (one
// sample of every channel). Throws when the header and trailing bytes or the
// captures do not fit it, or when it does not hold whole frames.
std::vector<CSegment> LayoutSegments(const CSigmfMeta& a_Meta, std::uint64_t a_nBytes, const std::string& a_DataName);

// The metadata of an output holding a_nSamples samples of a_Meta's datatype,
// contiguous (no dataset of another name, no header or trailing bytes, no
// hash: the writer adds the new data's), with an annotation of what was applied, kept in order of
// core:sample_start.
nlohmann::json OutputMeta(const CSigmfMeta& a_Meta, std::uint64_t a_nSamples, const std::string& a_Comment,
                          const nlohmann::json& a_Applied);

// Metadata for samples that have none yet (the demo's captures).
CSigmfMeta NewSigmfMeta(const CDatatype& a_Type, const std::string& a_Description);

} // namespace nalvor_rec

#endif
