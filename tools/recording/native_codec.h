// Direct conversions for samples stored in the host's own byte order: each
// component is loaded as the type it is and converted by the rules of
// sample_codec.h, with no assembly byte by byte and no choice of type per
// component. They give the same bits, and the same clipped counts, as the
// byte-by-byte conversions, which serve the other byte order.
#ifndef NALVOR_RECORDING_NATIVE_CODEC_H
#define NALVOR_RECORDING_NATIVE_CODEC_H

#include "datatype.h"

#include "nalvor.h"

#include <cstddef>

namespace nalvor_rec {

// Whether a_Type is stored in the host's byte order (one-byte types always).
bool InHostOrder(const CDatatype& a_Type);

// Whether samples of a_Type are stored exactly as the library's Ipp64fc
// (cf64 in the host's order), so that reading them needs no decoding.
bool IsHostComplexDouble(const CDatatype& a_Type);

// As DecodeStrided; false, doing nothing, for a type not in the host's order.
bool DecodeNative(const unsigned char* a_pBytes, std::size_t a_nCount, std::size_t a_nStride, const CDatatype& a_Type,
                  Ipp64fc* a_pOut);

// As EncodeInto, adding the clipped components to *a_pnClipped; false,
// doing nothing, for a type not in the host's order.
bool EncodeNative(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type, unsigned char* a_pOut,
                  std::size_t* a_pnClipped);

} // namespace nalvor_rec

#endif
