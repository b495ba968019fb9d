// Sample formats of recordings on disk and their conversion to and from the
// library's complex doubles.
//
// Integer formats are read as fractions of full scale (ci16 / 32768, ci8 / 128)
// and written back with the same scale, rounded to the nearest integer (halves
// away from zero) and clipped to the format's range; the writer counts the
// clipped components so the caller can warn about them.
#ifndef NALVOR_TOOLS_SAMPLE_FORMAT_H
#define NALVOR_TOOLS_SAMPLE_FORMAT_H

#include "nalvor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nalvor_cli {

enum class ESampleFormat { Cf64, Cf32, Ci16, Ci8 };

// Parses a --format value (cf64, cf32, ci16, ci8, also with a _le suffix).
// Throws CCliError for anything else.
ESampleFormat ParseFormat(const std::string& a_Name);

// Parses a SigMF core:datatype; throws CCliError for a type this tool cannot read.
ESampleFormat ParseSigmfDatatype(const std::string& a_Name);

// The SigMF core:datatype and the short name of a format.
const char* SigmfDatatype(ESampleFormat a_eFormat);
const char* FormatName(ESampleFormat a_eFormat);

// Bytes of one complex sample.
std::size_t BytesPerSample(ESampleFormat a_eFormat);

// Decodes a_nCount samples from little-endian bytes.
std::vector<Ipp64fc> DecodeSamples(const unsigned char* a_pBytes, std::size_t a_nCount, ESampleFormat a_eFormat);

// Encodes samples as little-endian bytes; a_pnClipped receives the number of
// real or imaginary components that had to be clipped (0 for float formats).
std::vector<unsigned char> EncodeSamples(const std::vector<Ipp64fc>& a_Samples, ESampleFormat a_eFormat,
                                         std::size_t* a_pnClipped);

} // namespace nalvor_cli

#endif
