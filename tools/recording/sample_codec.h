// Conversion of stored samples to the library's complex doubles and back.
//
// Integer components are read as fractions of full scale: signed b-bit values
// v as v / 2^(b-1), unsigned ones around their midpoint as (v - 2^(b-1)) /
// 2^(b-1) (cu8: (v - 128) / 128, so that cu8 and ci8 of the same signal differ
// only by the offset of 128). Writing uses the same rule, rounds to the
// nearest integer (halves away from zero) and clips to the type's range,
// counting the clipped components so the caller can warn about them.
#ifndef NALVOR_RECORDING_SAMPLE_CODEC_H
#define NALVOR_RECORDING_SAMPLE_CODEC_H

#include "datatype.h"

#include "nalvor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nalvor_rec {

// Decodes a_nCount samples from a_pBytes (a_nCount * SampleBytes() bytes)
// into a_pOut.
void DecodeSamples(const unsigned char* a_pBytes, std::size_t a_nCount, const CDatatype& a_Type, Ipp64fc* a_pOut);

// Decodes a_nCount samples spaced a_nStride bytes apart (one channel of
// interleaved frames), the first at a_pBytes, into a_pOut.
void DecodeStrided(const unsigned char* a_pBytes, std::size_t a_nCount, std::size_t a_nStride, const CDatatype& a_Type,
                   Ipp64fc* a_pOut);

// Encodes samples; a_pnClipped receives the number of real or imaginary
// components that had to be clipped (NaN counts as clipped; 0 for floats).
std::vector<unsigned char> EncodeSamples(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type,
                                         std::size_t* a_pnClipped);

// The same into a_pOut (a_nCount * SampleBytes() bytes), a buffer the caller
// keeps from block to block; returns the number of clipped components.
std::size_t EncodeInto(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type, unsigned char* a_pOut);

// The byte-by-byte forms of DecodeStrided and EncodeInto, which serve every
// datatype on any host. The functions above take the direct paths of
// native_codec.h for the host's own byte order and give the same bits.
void DecodeStridedBytewise(const unsigned char* a_pBytes, std::size_t a_nCount, std::size_t a_nStride,
                           const CDatatype& a_Type, Ipp64fc* a_pOut);
std::size_t EncodeBytewise(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type,
                           unsigned char* a_pOut);

// The index of the first sample with a NaN or infinite component, or -1.
std::int64_t FirstNonFinite(const Ipp64fc* a_pSamples, std::size_t a_nCount);

} // namespace nalvor_rec

#endif
