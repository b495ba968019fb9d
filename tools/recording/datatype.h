// Sample datatypes of recordings: the complex types SigMF names
// (c{f64,f32,i32,i16,u32,u16}_{le,be}, ci8, cu8) and the names --format and
// raw files' extensions use for them.
#ifndef NALVOR_RECORDING_DATATYPE_H
#define NALVOR_RECORDING_DATATYPE_H

#include <cstddef>
#include <optional>
#include <string>

namespace nalvor_rec {

enum class ESampleKind { Float, Signed, Unsigned };

struct CDatatype {
    ESampleKind m_eKind = ESampleKind::Float;
    int m_nBits = 64; // of one component: 8, 16, 32 or 64
    bool m_bBigEndian = false;

    std::size_t ComponentBytes() const { return static_cast<std::size_t>(m_nBits / 8); }
    std::size_t SampleBytes() const { return 2 * ComponentBytes(); }
    bool IsFloat() const { return m_eKind == ESampleKind::Float; }
    // The SigMF core:datatype: "cf32_le", "ci16_be", "cu8".
    std::string SigmfName() const;
    // The name of --format and of raw files' extensions: little-endian types
    // without their suffix ("cf32", "ci16_be", "cu8").
    std::string ShortName() const;
    bool operator==(const CDatatype& a_Other) const;
    bool operator!=(const CDatatype& a_Other) const { return !(*this == a_Other); }
};

// Parses a core:datatype as SigMF writes it; throws CRecordingError for a
// malformed name and for real-valued types (the estimators need complex
// samples).
CDatatype ParseSigmfDatatype(const std::string& a_Name);

// Parses a --format value: a SigMF name, or a little-endian one without its
// "_le" ("cf32"), or "cfile" (GNU Radio's complex float32). Throws for others.
CDatatype ParseFormatName(const std::string& a_Name);

// The datatype a raw file's extension names (".cf32", ".ci16_be", ".cfile"),
// or nothing for an extension that names none.
std::optional<CDatatype> DatatypeOfExtension(const std::string& a_Extension);

} // namespace nalvor_rec

#endif
