// Recordings on disk: SigMF pairs (NAME.sigmf-meta + NAME.sigmf-data) or raw
// interleaved files, read into the library's complex doubles and written back
// in the format they came in.
#ifndef NALVOR_TOOLS_RECORDING_H
#define NALVOR_TOOLS_RECORDING_H

#include "sample_format.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

// Which samples to read and how to read a raw file.
struct CReadRequest {
    std::string m_Format;                // --format; empty: SigMF or a .cf64/.cf32/.ci16/.ci8 extension
    std::size_t m_nOffset = 0;           // first sample
    std::optional<std::size_t> m_nCount; // samples from m_nOffset; none: to the end
};

struct CRecording {
    std::string m_Name;             // as the user gave it, for messages
    std::vector<Ipp64fc> m_Samples; // the requested window
    ESampleFormat m_eFormat = ESampleFormat::Cf64;
    bool m_bSigmf = false;
    nlohmann::json m_Meta; // SigMF metadata as read; null for raw files
    std::optional<double> m_fSampleRate;
    std::size_t m_nOffset = 0;      // index of m_Samples[0] in the file
    std::size_t m_nFileSamples = 0; // samples in the whole file
};

// Reads a recording. Throws CCliError naming the file and the problem: missing
// file, unreadable metadata, unknown datatype, truncated sample, empty file,
// window outside the file, more samples than the library can take.
CRecording ReadRecording(const std::string& a_Path, const CReadRequest& a_Request);

// Writes a_Samples to a_Path in a_Source's format. A SigMF source gives a
// SigMF pair (a_Path with or without its .sigmf-meta/.sigmf-data suffix) whose
// metadata is a_Source's plus an annotation recording a_Applied. Every file is
// renamed into place only after all of them are written. Returns the number of
// integer components that had to be clipped.
std::size_t WriteRecording(const std::string& a_Path, const CRecording& a_Source, const std::vector<Ipp64fc>& a_Samples,
                           const std::string& a_Comment, const nlohmann::json& a_Applied);

} // namespace nalvor_cli

#endif
