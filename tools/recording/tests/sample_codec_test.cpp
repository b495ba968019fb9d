// The sample conversions: known stored bytes of each datatype against their
// values by the published layouts (IEEE 754 binary32/64, two's complement,
// offset binary, either byte order), the direct paths for the host's byte
// order against the byte-by-byte ones bit for bit, and the search for
// samples that are not finite.
#include "native_codec.h"
#include "sample_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nalvor_rec {
namespace {

const char* const kTypes[] = {"cf64_le", "cf64_be", "cf32_le", "cf32_be", "ci32_le", "ci32_be", "ci16_le",
                              "ci16_be", "ci8",     "cu32_le", "cu32_be", "cu16_le", "cu16_be", "cu8"};

using Bytes = std::vector<unsigned char>;

bool SameBits(const std::vector<Ipp64fc>& a_A, const std::vector<Ipp64fc>& a_B) {
    return a_A.size() == a_B.size() && std::memcmp(a_A.data(), a_B.data(), a_A.size() * sizeof(Ipp64fc)) == 0;
}

struct CKnown {
    const char* m_Type;
    Bytes m_Bytes; // one sample
    double m_fRe, m_fIm;
};

// Written from the layouts, not by the codec: 1.0f is 3f800000, -2.0f
// c0000000, 1.5 as a double 3ff8000000000000; integers are fractions of
// 2^(b-1), unsigned ones offset by 2^(b-1).
const CKnown kKnown[] = {
    {"cf32_le", {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0}, 1.0, -2.0},
    {"cf32_be", {0x3f, 0x80, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00}, 1.0, -2.0},
    {"cf64_le", {0, 0, 0, 0, 0, 0, 0xf8, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0x80}, 1.5, -0.0},
    {"cf64_be", {0x3f, 0xf8, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.5, -0.0},
    {"ci32_le", {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80}, 0.5, -1.0},
    {"ci32_be", {0x40, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}, 0.5, -1.0},
    {"ci16_le", {0x00, 0xc0, 0xff, 0x7f}, -0.5, 32767.0 / 32768},
    {"ci16_be", {0xc0, 0x00, 0x7f, 0xff}, -0.5, 32767.0 / 32768},
    {"ci8", {0x80, 0x01}, -1.0, 1.0 / 128},
    {"cu32_le", {0x00, 0x00, 0x00, 0xc0, 0xff, 0xff, 0xff, 0x7f}, 0.5, -1.0 / 2147483648.0},
    {"cu32_be", {0xc0, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xff, 0xff}, 0.5, -1.0 / 2147483648.0},
    {"cu16_le", {0x00, 0x80, 0x00, 0x00}, 0.0, -1.0},
    {"cu16_be", {0x80, 0x00, 0x00, 0x00}, 0.0, -1.0},
    {"cu8", {0xff, 0x40}, 127.0 / 128, -0.5},
};

TEST(SampleCodec, KnownBytesDecodeAndEncodeBack) {
    for (const CKnown& k : kKnown) {
        SCOPED_TRACE(k.m_Type);
        const CDatatype type = ParseSigmfDatatype(k.m_Type);
        ASSERT_EQ(k.m_Bytes.size(), type.SampleBytes());
        Ipp64fc v{};
        DecodeSamples(k.m_Bytes.data(), 1, type, &v);
        EXPECT_EQ(v.re, k.m_fRe);
        EXPECT_EQ(v.im, k.m_fIm);
        EXPECT_EQ(std::signbit(v.im), std::signbit(k.m_fIm));
        Bytes again(type.SampleBytes());
        EXPECT_EQ(EncodeInto(&v, 1, type, again.data()), 0u);
        EXPECT_EQ(again, k.m_Bytes);
    }
}

TEST(SampleCodec, HostOrderIsTheCompilersByteOrder) {
    const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    for (const char* name : kTypes) {
        SCOPED_TRACE(name);
        const CDatatype type = ParseSigmfDatatype(name);
        EXPECT_EQ(InHostOrder(type), type.m_nBits == 8 || type.m_bBigEndian == big);
    }
}

// Random bytes, with the components that are special as floats of either
// width and order among them: NaNs (quiet, signalling, with payloads),
// infinities, signed zeros, subnormals, the largest finite values.
Bytes DecodeInput(std::size_t a_nBytes) {
    std::mt19937 rng(7);
    Bytes b(a_nBytes);
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(rng());
    const std::vector<Bytes> special = {{0x7f, 0x80, 0x00, 0x01}, {0x7f, 0xc0, 0x12, 0x34}, {0xff, 0x80, 0x00, 0x00},
                                        {0x80, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x01}, {0x80, 0x7f, 0xff, 0xff},
                                        {0x7f, 0x7f, 0xff, 0xff}, {0x7f, 0xf0, 0x00, 0x00}, {0x7f, 0xf8, 0x00, 0x00},
                                        {0xff, 0xf0, 0x00, 0x00}, {0x00, 0x0f, 0xff, 0xff}, {0x00, 0x00, 0x80, 0x7f},
                                        {0x01, 0x00, 0x80, 0x7f}, {0x00, 0x00, 0xf0, 0x7f}};
    for (std::size_t i = 0; i < special.size(); ++i)
        for (std::size_t at : {4 * i, 4 * (i + 20), 8 * (i + 40) + 4})
            std::memcpy(b.data() + at, special[i].data(), 4);
    return b;
}

TEST(SampleCodec, DirectDecodeEqualsBytewise) {
    const Bytes raw = DecodeInput(1 << 16);
    for (const char* name : kTypes) {
        const CDatatype type = ParseSigmfDatatype(name);
        // One channel alone, and each channel of frames of three.
        for (const std::size_t stride : {type.SampleBytes(), 3 * type.SampleBytes()}) {
            for (std::size_t channel = 0; channel < stride / type.SampleBytes(); ++channel) {
                SCOPED_TRACE(std::string(name) + " stride " + std::to_string(stride) + " channel " +
                             std::to_string(channel));
                const std::size_t count = (raw.size() - channel * type.SampleBytes()) / stride;
                const unsigned char* first = raw.data() + channel * type.SampleBytes();
                std::vector<Ipp64fc> direct(count), bytewise(count);
                DecodeStrided(first, count, stride, type, direct.data());
                DecodeStridedBytewise(first, count, stride, type, bytewise.data());
                EXPECT_TRUE(SameBits(direct, bytewise));
            }
        }
    }
}

// Values where rounding and clipping decide: for every integer width, the
// halves around zero and around both ends of the range (and the doubles next
// to them), beyond the range, NaN, the infinities, signed zeros, subnormals,
// values beyond binary32; then random values a little beyond full scale.
std::vector<Ipp64fc> EncodeInput() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -1e-310,
                             1e-46,
                             -1e-40,
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             1e300,
                             -1e300,
                             3.5e38,
                             -3.4028235677973366e38,
                             1.0,
                             -1.0};
    for (const int bits : {8, 16, 32}) {
        const double half = std::ldexp(1.0, bits - 1);
        for (const double k : {0.0, 1.0, 2.0, half - 2, half - 1, half, -1.0, -2.0, -half + 1, -half, -half - 1})
            for (const double d : {-0.5, 0.5})
                for (const double step : {-1.0, 0.0, 1.0}) {
                    const double x = k + d;
                    const double near = step == 0 ? x : std::nextafter(x, step * inf);
                    v.push_back(near / half);
                }
    }
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.05, 1.05);
    for (int i = 0; i < 4000; ++i)
        v.push_back(u(rng));
    std::vector<Ipp64fc> s;
    for (std::size_t i = 0; i < v.size(); ++i)
        s.push_back(Ipp64fc{v[i], v[(i * 7 + 3) % v.size()]});
    return s;
}

TEST(SampleCodec, DirectEncodeEqualsBytewise) {
    const std::vector<Ipp64fc> s = EncodeInput();
    for (const char* name : kTypes) {
        SCOPED_TRACE(name);
        const CDatatype type = ParseSigmfDatatype(name);
        Bytes direct(s.size() * type.SampleBytes()), bytewise(direct.size());
        const std::size_t clippedDirect = EncodeInto(s.data(), s.size(), type, direct.data());
        const std::size_t clippedBytewise = EncodeBytewise(s.data(), s.size(), type, bytewise.data());
        EXPECT_EQ(direct, bytewise);
        EXPECT_EQ(clippedDirect, clippedBytewise);
        if (type.IsFloat())
            EXPECT_EQ(clippedDirect, 0u);
        else
            EXPECT_GT(clippedDirect, 0u); // the table reaches beyond every range
    }
}

struct CBadSample {
    const char* m_Name;
    std::size_t m_nCount, m_nAt; // m_nAt == m_nCount: every sample finite
    double m_fValue;
    bool m_bImaginary;
};

TEST(SampleCodec, FirstNonFiniteFindsTheFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const CBadSample cases[] = {
        {"none", 5000, 5000, 0, false},
        {"empty", 0, 0, 0, false},
        {"NaN first", 5000, 0, nan, false},
        {"inf last", 5000, 4999, inf, true},
        {"-inf in the tail", 7, 6, -inf, false},
        {"NaN at 2047", 5000, 2047, nan, true},
        {"inf at 2048", 5000, 2048, inf, false},
        {"NaN at a stretch's end", 9000, 4095, nan, true},
        {"inf at a stretch's start", 9000, 4096, inf, false},
        {"negative NaN", 5000, 77, -nan, false},
        {"negative zero", 3000, 3000, -0.0, true},
        {"subnormal", 3000, 3000, -std::numeric_limits<double>::denorm_min(), false},
        {"the largest finite", 3000, 3000, 1.7976931348623157e308, false},
    };
    for (const CBadSample& c : cases) {
        SCOPED_TRACE(c.m_Name);
        std::vector<Ipp64fc> s(c.m_nCount);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = Ipp64fc{std::sin(0.1 * static_cast<double>(i)), -1e300 * std::cos(0.3 * static_cast<double>(i))};
        const bool finite = c.m_nAt == c.m_nCount;
        if (c.m_nCount > 0)
            (c.m_bImaginary ? s[finite ? 0 : c.m_nAt].im : s[finite ? 0 : c.m_nAt].re) = c.m_fValue;
        if (!finite && c.m_nAt + 1 < s.size())
            s.back().re = nan; // a later one is not the first
        EXPECT_EQ(FirstNonFinite(s.data(), s.size()), finite ? -1 : static_cast<std::int64_t>(c.m_nAt));
    }
}

} // namespace
} // namespace nalvor_rec
