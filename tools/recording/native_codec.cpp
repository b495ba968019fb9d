#include "native_codec.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace nalvor_rec {
namespace {

bool HostIsBigEndian() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

template <typename T> T Load(const unsigned char* a_p) {
    T v;
    std::memcpy(&v, a_p, sizeof v);
    return v;
}

template <typename T> void Store(unsigned char* a_p, T a_v) { std::memcpy(a_p, &a_v, sizeof a_v); }

// The value of one stored component and back, for each kind of component.
template <typename T> struct CFloatRule {
    static double Value(T a_v) { return static_cast<double>(a_v); }
    static T Stored(double a_f, std::size_t*) { return static_cast<T>(a_f); }
};

template <typename T, bool kSigned> struct CIntRule {
    static constexpr int kBits = 8 * static_cast<int>(sizeof(T));
    static constexpr double kHalf = static_cast<double>(std::uint64_t{1} << (kBits - 1));

    static double Value(T a_v) {
        if (kSigned)
            return static_cast<double>(a_v) / kHalf;
        return (static_cast<double>(a_v) - kHalf) / kHalf;
    }
    // Rounds as sample_codec.h says: halves away from zero, clipped to the
    // type's range and counted, NaN stored as 0 and counted.
    static T Stored(double a_f, std::size_t* a_pnClipped) {
        constexpr double lo = -kHalf, hi = kHalf - 1;
        const double f = a_f * kHalf;
        std::int64_t n = 0;
        if (std::isnan(f)) {
            ++*a_pnClipped;
        } else if (f < lo - 0.5) {
            ++*a_pnClipped;
            n = static_cast<std::int64_t>(lo);
        } else if (f >= hi + 0.5) {
            ++*a_pnClipped;
            n = static_cast<std::int64_t>(hi);
        } else {
            n = std::llround(f);
            n = n < static_cast<std::int64_t>(lo)
                    ? static_cast<std::int64_t>(lo)
                    : (n > static_cast<std::int64_t>(hi) ? static_cast<std::int64_t>(hi) : n);
        }
        if (!kSigned)
            n += static_cast<std::int64_t>(kHalf);
        return static_cast<T>(n);
    }
};

template <typename T, typename Rule>
void DecodeAs(const unsigned char* a_p, std::size_t a_nCount, std::size_t a_nStride, Ipp64fc* a_pOut) {
    constexpr std::size_t w = sizeof(T);
    // Contiguous samples by a stride the compiler knows, so that it can
    // convert several at once.
    if (a_nStride == 2 * w) {
        for (std::size_t i = 0; i < a_nCount; ++i) {
            a_pOut[i].re = Rule::Value(Load<T>(a_p + 2 * w * i));
            a_pOut[i].im = Rule::Value(Load<T>(a_p + 2 * w * i + w));
        }
        return;
    }
    for (std::size_t i = 0; i < a_nCount; ++i)
        a_pOut[i] = Ipp64fc{Rule::Value(Load<T>(a_p + a_nStride * i)), Rule::Value(Load<T>(a_p + a_nStride * i + w))};
}

template <typename T, typename Rule>
void EncodeAs(const Ipp64fc* a_pSamples, std::size_t a_nCount, unsigned char* a_pOut, std::size_t* a_pnClipped) {
    constexpr std::size_t w = sizeof(T);
    for (std::size_t i = 0; i < a_nCount; ++i) {
        Store(a_pOut + 2 * w * i, Rule::Stored(a_pSamples[i].re, a_pnClipped));
        Store(a_pOut + 2 * w * i + w, Rule::Stored(a_pSamples[i].im, a_pnClipped));
    }
}

// Calls a_Do with the component type and rule of a_Type.
template <typename Do> void WithRule(const CDatatype& a_Type, Do a_Do) {
    switch (a_Type.m_eKind) {
    case ESampleKind::Float:
        if (a_Type.m_nBits == 64)
            a_Do(double{}, CFloatRule<double>{});
        else
            a_Do(float{}, CFloatRule<float>{});
        return;
    case ESampleKind::Signed:
        if (a_Type.m_nBits == 8)
            a_Do(std::int8_t{}, CIntRule<std::int8_t, true>{});
        else if (a_Type.m_nBits == 16)
            a_Do(std::int16_t{}, CIntRule<std::int16_t, true>{});
        else
            a_Do(std::int32_t{}, CIntRule<std::int32_t, true>{});
        return;
    case ESampleKind::Unsigned:
        if (a_Type.m_nBits == 8)
            a_Do(std::uint8_t{}, CIntRule<std::uint8_t, false>{});
        else if (a_Type.m_nBits == 16)
            a_Do(std::uint16_t{}, CIntRule<std::uint16_t, false>{});
        else
            a_Do(std::uint32_t{}, CIntRule<std::uint32_t, false>{});
        return;
    }
}

} // namespace

bool InHostOrder(const CDatatype& a_Type) { return a_Type.m_nBits == 8 || a_Type.m_bBigEndian == HostIsBigEndian(); }

bool IsHostComplexDouble(const CDatatype& a_Type) {
    static_assert(sizeof(Ipp64fc) == 2 * sizeof(double), "Ipp64fc is two doubles");
    return a_Type.IsFloat() && a_Type.m_nBits == 64 && InHostOrder(a_Type);
}

bool DecodeNative(const unsigned char* a_pBytes, std::size_t a_nCount, std::size_t a_nStride, const CDatatype& a_Type,
                  Ipp64fc* a_pOut) {
    if (!InHostOrder(a_Type))
        return false;
    WithRule(a_Type, [&](auto a_Component, auto a_Rule) {
        DecodeAs<decltype(a_Component), decltype(a_Rule)>(a_pBytes, a_nCount, a_nStride, a_pOut);
    });
    return true;
}

bool EncodeNative(const Ipp64fc* a_pSamples, std::size_t a_nCount, const CDatatype& a_Type, unsigned char* a_pOut,
                  std::size_t* a_pnClipped) {
    if (!InHostOrder(a_Type))
        return false;
    WithRule(a_Type, [&](auto a_Component, auto a_Rule) {
        EncodeAs<decltype(a_Component), decltype(a_Rule)>(a_pSamples, a_nCount, a_pOut, a_pnClipped);
    });
    return true;
}

} // namespace nalvor_rec
