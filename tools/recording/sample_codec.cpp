#include "sample_codec.h"

#include "native_codec.h"

#include <cmath>
#include <cstring>

namespace nalvor_rec {
namespace {

// Samples are assembled byte by byte in the stored order, so only the
// floating-point layout of the host matters.
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "IEEE binary64 and binary32 expected");

std::uint64_t LoadBits(const unsigned char* a_p, std::size_t a_nBytes, bool a_bBigEndian) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < a_nBytes; ++i) {
        const std::size_t shift = 8 * (a_bBigEndian ? a_nBytes - 1 - i : i);
        v |= static_cast<std::uint64_t>(a_p[i]) << shift;
    }
    return v;
}

void StoreBits(unsigned char* a_p, std::size_t a_nBytes, bool a_bBigEndian, std::uint64_t a_v) {
    for (std::size_t i = 0; i < a_nBytes; ++i) {
        const std::size_t shift = 8 * (a_bBigEndian ? a_nBytes - 1 - i : i);
        a_p[i] = static_cast<unsigned char>(a_v >> shift);
    }
}

double HalfScale(int a_nBits) { return std::ldexp(1.0, a_nBits - 1); }

double DecodeComponent(const unsigned char* a_p, const CDatatype& a_Type) {
    const std::uint64_t bits = LoadBits(a_p, a_Type.ComponentBytes(), a_Type.m_bBigEndian);
    if (a_Type.IsFloat()) {
        if (a_Type.m_nBits == 64) {
            double f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        const auto narrow = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &narrow, sizeof f);
        return f;
    }
    const double half = HalfScale(a_Type.m_nBits);
    if (a_Type.m_eKind == ESampleKind::Unsigned)
        return (static_cast<double>(bits) - half) / half;
    // Sign-extend the b-bit two's complement value.
    const std::uint64_t sign = std::uint64_t{1} << (a_Type.m_nBits - 1);
    const auto value = static_cast<std::int64_t>((bits ^ sign)) - static_cast<std::int64_t>(sign);
    return static_cast<double>(value) / half;
}

// Rounds a_f * 2^(b-1) to the nearest integer of [-2^(b-1), 2^(b-1) - 1],
// counting clipped values. NaN has no integer value and is stored as 0.
std::int64_t Quantise(double a_f, int a_nBits, std::size_t* a_pnClipped) {
    const double half = HalfScale(a_nBits);
    const double lo = -half, hi = half - 1;
    const double f = a_f * half;
    if (std::isnan(f)) {
        ++*a_pnClipped;
        return 0;
    }
    if (f < lo - 0.5) {
        ++*a_pnClipped;
        return static_cast<std::int64_t>(lo);
    }
    if (f >= hi + 0.5) {
        ++*a_pnClipped;
        return static_cast<std::int64_t>(hi);
    }
    const std::int64_t n = std::llround(f);
    return n < static_cast<std::int64_t>(lo) ? static_cast<std::int64_t>(lo)
                                             : (n > static_cast<std::int64_t>(hi) ? static_cast<std::int64_t>(hi) : n);
}

std::uint64_t EncodeComponent(double a_f, const CDatatype& a_Type, std::size_t* a_pnClipped) {
    if (a_Type.IsFloat()) {
        if (a_Type.m_nBits == 64) {
            std::uint64_t bits;
            std::memcpy(&bits, &a_f, sizeof bits);
            return bits;
        }
        const auto f = static_cast<float>(a_f);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    const std::int64_t n = Quantise(a_f, a_Type.m_nBits, a_pnClipped);
    if (a_Type.m_eKind == ESampleKind::Unsigned)
        return static_cast<std::uint64_t>(n + static_cast<std::int64_t>(HalfScale(a_Type.m_nBits)));
    return static_cast<std::uint64_t>(n);
}

} // namespace

void DecodeSamples(const unsigned char* a_pBytes, std::size_t a_nCount, const CDatatype& a_Type, Ipp64fc* a_pOut) {
    DecodeStrided(a_pBytes, a_nCount, a_Type.SampleBytes(), a_Type, a_pOut);
}

void DecodeStrided(const unsigned char* a_pBytes, std::size_t a_nCount, std::size_t a_nStride, const CDatatype& a_Type,
                   Ipp64fc* a_pOut) {
    if (!DecodeNative(a_pBytes, a_nCount, a_nStride, a_Type, a_pOut))
        DecodeStridedBytewise(a_pBytes, a_nCount, a_nStride, a_Type, a_pOut);
}

void DecodeStridedBytewise(const unsigned char* a_pBytes, std::size_t a_nCount, std::size_t a_nStride,
                           const CDatatype& a_Type, Ipp64fc* a_pOut) {
    const std::size_t width = a_Type.ComponentBytes();
    for (std::size_t i = 0; i < a_nCount; ++i) {
        const unsigned char* re = a_pBytes + a_nStride * i;
        a_pOut[i] = Ipp64fc{DecodeComponent(re, a_Type), DecodeComponent(re + width, a_Type)};
    }
}

std::vector<unsigned char> EncodeSamples(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type,
                                         std::size_t* a_pnClipped) {
    std::vector<unsigned char> out(a_nCount * a_Type.SampleBytes());
    *a_pnClipped = EncodeInto(a_pSamples, a_nCount, a_Type, out.data());
    return out;
}

std::size_t EncodeInto(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type,
                       unsigned char* a_pOut) {
    std::size_t clipped = 0;
    if (EncodeNative(a_pSamples, a_nCount, a_Type, a_pOut, &clipped))
        return clipped;
    return EncodeBytewise(a_pSamples, a_nCount, a_Type, a_pOut);
}

std::size_t EncodeBytewise(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type,
                           unsigned char* a_pOut) {
    std::size_t clipped = 0;
    const std::size_t width = a_Type.ComponentBytes();
    for (std::size_t i = 0; i < a_nCount; ++i) {
        unsigned char* p = a_pOut + 2 * width * i;
        StoreBits(p, width, a_Type.m_bBigEndian, EncodeComponent(a_pSamples[i].re, a_Type, &clipped));
        StoreBits(p + width, width, a_Type.m_bBigEndian, EncodeComponent(a_pSamples[i].im, a_Type, &clipped));
    }
    return clipped;
}

std::int64_t FirstNonFinite(const Ipp64fc* a_pSamples, std::size_t a_nCount) {
    // A binary64 value is NaN or infinite when its exponent bits are all
    // ones; adding 1 below them then carries into the sign bit. An OR of those
    // sums over a stretch of samples, integer work the compiler does several
    // at a time, says whether to look for the index there.
    constexpr std::uint64_t kExponent = 0x7ff0000000000000, kCarry = std::uint64_t{1} << 52;
    constexpr std::size_t kStretch = 4096;
    for (std::size_t start = 0; start < a_nCount; start += kStretch) {
        const std::size_t end = a_nCount - start > kStretch ? start + kStretch : a_nCount;
        std::uint64_t any = 0;
        for (std::size_t i = start; i < end; ++i) {
            std::uint64_t re, im;
            std::memcpy(&re, &a_pSamples[i].re, sizeof re);
            std::memcpy(&im, &a_pSamples[i].im, sizeof im);
            any |= ((re & kExponent) + kCarry) | ((im & kExponent) + kCarry);
        }
        if ((any >> 63) == 0)
            continue;
        for (std::size_t j = start; j < end; ++j)
            if (!std::isfinite(a_pSamples[j].re) || !std::isfinite(a_pSamples[j].im))
                return static_cast<std::int64_t>(j);
    }
    return -1;
}

} // namespace nalvor_rec
