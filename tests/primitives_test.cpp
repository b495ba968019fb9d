// Element-wise, conversion, reduction, convolution, tone and storage
// primitives.
#include "circle.h"
#include "near.h"
#include "platform/alloc_fault.h"
#include "platform/primitives.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using nvtest::cd;

const Ipp64fc kSentinel{-777.0, 777.0};

// Each case calls one primitive with a bad count or a null pointer on arrays
// filled with a sentinel; the call must fail and write nothing.
struct BadCall {
    std::string m_Name;
    std::function<IppStatus(Ipp64fc*, double*, int)> m_Call; // (complex out, real out, n)
};

std::vector<BadCall> BadCalls() {
    static const Ipp64fc c[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    static const double r[4] = {1, 2, 3, 4};
    return {
        {"Copy_64fc", [](Ipp64fc* z, double*, int n) { return ippsCopy_64fc(c, z, n); }},
        {"Copy_64f", [](Ipp64fc*, double* d, int n) { return ippsCopy_64f(r, d, n); }},
        {"Zero_64fc", [](Ipp64fc* z, double*, int n) { return ippsZero_64fc(z, n); }},
        {"Zero_64f", [](Ipp64fc*, double* d, int n) { return ippsZero_64f(d, n); }},
        {"Flip_64f_I", [](Ipp64fc*, double* d, int n) { return ippsFlip_64f_I(d, n); }},
        {"Mul_64fc", [](Ipp64fc* z, double*, int n) { return ippsMul_64fc(c, c, z, n); }},
        {"Mul_64fc_I", [](Ipp64fc* z, double*, int n) { return ippsMul_64fc_I(c, z, n); }},
        {"Mul_64f_I", [](Ipp64fc*, double* d, int n) { return ippsMul_64f_I(r, d, n); }},
        {"Add_64f_I", [](Ipp64fc*, double* d, int n) { return ippsAdd_64f_I(r, d, n); }},
        {"Sub_64f_I", [](Ipp64fc*, double* d, int n) { return ippsSub_64f_I(r, d, n); }},
        {"MulC_64f_I", [](Ipp64fc*, double* d, int n) { return ippsMulC_64f_I(2.0, d, n); }},
        {"MulC_64fc_I",
         [](Ipp64fc* z, double*, int n) {
             return ippsMulC_64fc_I(Ipp64fc{0, 1}, z, n);
         }},
        {"Conj_64fc_I", [](Ipp64fc* z, double*, int n) { return ippsConj_64fc_I(z, n); }},
        {"Real_64fc", [](Ipp64fc*, double* d, int n) { return ippsReal_64fc(c, d, n); }},
        {"Imag_64fc", [](Ipp64fc*, double* d, int n) { return ippsImag_64fc(c, d, n); }},
        {"CplxToReal_64fc", [](Ipp64fc*, double* d, int n) { return ippsCplxToReal_64fc(c, d, d ? d + 4 : d, n); }},
        {"RealToCplx_64f", [](Ipp64fc* z, double*, int n) { return ippsRealToCplx_64f(r, r, z, n); }},
        {"RealToCplxMulC_64f",
         [](Ipp64fc* z, double* d, int n) {
             return ippsRealToCplxMulC_64f(r, d ? r : nullptr, Ipp64fc{0, 1}, z, n);
         }},
        {"Magnitude_64fc", [](Ipp64fc*, double* d, int n) { return ippsMagnitude_64fc(c, d, n); }},
        {"PowerSpectr_64fc", [](Ipp64fc*, double* d, int n) { return ippsPowerSpectr_64fc(c, d, n); }},
        {"Phase_64fc", [](Ipp64fc*, double* d, int n) { return ippsPhase_64fc(c, d, n); }},
        {"Sum_64f", [](Ipp64fc*, double* d, int n) { return ippsSum_64f(r, n, d); }},
        {"Sum_64fc", [](Ipp64fc* z, double*, int n) { return ippsSum_64fc(c, n, z); }},
        {"DotProd_64f64fc", [](Ipp64fc* z, double*, int n) { return ippsDotProd_64f64fc(r, c, n, z); }},
        {"MaxIndx_64f",
         [](Ipp64fc*, double* d, int n) {
             static int nIndex;
             return ippsMaxIndx_64f(r, n, d, d ? &nIndex : nullptr);
         }},
        {"Conv_64f", [](Ipp64fc*, double* d, int n) { return ippsConv_64f(r, n, r, 2, d); }},
        {"Tone_Direct_64fc",
         [](Ipp64fc* z, double*, int n) {
             double fPhase = 0.0;
             return ippsTone_Direct_64fc(z, n, 1.0, 0.1, &fPhase, ippAlgHintNone);
         }},
    };
}

TEST(Primitives, EmptyRangesAndNullPointersFailWithoutWriting) {
    for (const BadCall& call : BadCalls()) {
        SCOPED_TRACE(call.m_Name);
        for (int n : {0, -1, -2147483647 - 1}) {
            SCOPED_TRACE(testing::Message() << "n = " << n);
            std::vector<Ipp64fc> z(8, kSentinel);
            std::vector<double> d(8, -777.0);
            EXPECT_NE(call.m_Call(z.data(), d.data(), n), kIppOk);
            for (const Ipp64fc& v : z)
                EXPECT_TRUE(nvtest::SameSample(v, kSentinel));
            for (double v : d)
                EXPECT_EQ(v, -777.0);
        }
        // A null output for the kind of array the call writes.
        std::vector<Ipp64fc> z(8, kSentinel);
        std::vector<double> d(8, -777.0);
        const IppStatus sNullZ = call.m_Call(nullptr, d.data(), 4);
        const IppStatus sNullD = call.m_Call(z.data(), nullptr, 4);
        EXPECT_TRUE(sNullZ != kIppOk || sNullD != kIppOk);
    }
    double fRe[2];
    EXPECT_EQ(ippsCopy_64fc(nullptr, reinterpret_cast<Ipp64fc*>(fRe), 1), kIppNullPtrErr);
}

TEST(Primitives, ElementWiseArithmetic) {
    const Ipp64fc a[3] = {{1, 2}, {-3, 0.5}, {0, -1}};
    const Ipp64fc b[3] = {{2, -1}, {4, 4}, {-1, 0}};
    Ipp64fc p[3];
    ASSERT_EQ(ippsMul_64fc(a, b, p, 3), kIppOk);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nvtest::ToC(p[i]), nvtest::ToC(a[i]) * nvtest::ToC(b[i]));
    Ipp64fc q[3] = {a[0], a[1], a[2]};
    ASSERT_EQ(ippsMulC_64fc_I(Ipp64fc{0.0, 2.0}, q, 3), kIppOk);
    EXPECT_EQ(nvtest::ToC(q[1]), nvtest::ToC(a[1]) * cd(0, 2));
    ASSERT_EQ(ippsConj_64fc_I(q, 3), kIppOk);
    EXPECT_EQ(nvtest::ToC(q[1]), std::conj(nvtest::ToC(a[1]) * cd(0, 2)));

    double v[4] = {1, 2, 3, 4};
    const double w[4] = {0.5, -1, 2, 0};
    ASSERT_EQ(ippsSub_64f_I(w, v, 4), kIppOk); // v - w
    ASSERT_EQ(ippsMulC_64f_I(2.0, v, 4), kIppOk);
    ASSERT_EQ(ippsAdd_64f_I(w, v, 4), kIppOk);
    ASSERT_EQ(ippsMul_64f_I(w, v, 4), kIppOk);
    const double want[4] = {(2 * 0.5 + 0.5) * 0.5, (2 * 3.0 - 1) * -1, (2 * 1.0 + 2) * 2, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[i], want[i]);
    ASSERT_EQ(ippsFlip_64f_I(v, 3), kIppOk);
    EXPECT_EQ(v[0], want[2]);
    EXPECT_EQ(v[2], want[0]);
}

TEST(Primitives, ComplexRealConversions) {
    const Ipp64fc z[3] = {{3, 4}, {-1, 0}, {0, -2}};
    double re[3], im[3], mag[3], pw[3], ph[3];
    ASSERT_EQ(ippsCplxToReal_64fc(z, re, im, 3), kIppOk);
    ASSERT_EQ(ippsMagnitude_64fc(z, mag, 3), kIppOk);
    ASSERT_EQ(ippsPowerSpectr_64fc(z, pw, 3), kIppOk);
    ASSERT_EQ(ippsPhase_64fc(z, ph, 3), kIppOk);
    EXPECT_EQ(mag[0], 5.0);
    EXPECT_EQ(pw[0], 25.0);
    EXPECT_EQ(ph[1], std::atan2(0.0, -1.0));
    EXPECT_EQ(ph[2], std::atan2(-2.0, 0.0));
    Ipp64fc back[3];
    ASSERT_EQ(ippsRealToCplx_64f(re, im, back, 3), kIppOk);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nvtest::ToC(back[i]), nvtest::ToC(z[i]));
    ASSERT_EQ(ippsRealToCplx_64f(re, nullptr, back, 3), kIppOk);
    EXPECT_EQ(nvtest::ToC(back[0]), cd(3, 0));
    double only[3];
    ASSERT_EQ(ippsImag_64fc(z, only, 3), kIppOk);
    EXPECT_EQ(only[2], -2.0);
    ASSERT_EQ(ippsReal_64fc(z, only, 3), kIppOk);
    EXPECT_EQ(only[1], -1.0);
}

TEST(Primitives, SumsAndDotProduct) {
    std::vector<double> r(1001);
    std::vector<Ipp64fc> z(1001);
    long double fSum = 0, fDotRe = 0, fDotIm = 0, fZRe = 0;
    for (int i = 0; i < 1001; ++i) {
        r[i] = std::sin(0.37 * i);
        z[i] = Ipp64fc{std::cos(0.11 * i), 0.5 - 0.001 * i};
        fSum += r[i];
        fZRe += z[i].re;
        fDotRe += static_cast<long double>(r[i]) * z[i].re;
        fDotIm += static_cast<long double>(r[i]) * z[i].im;
    }
    double fGot = 0;
    Ipp64fc zGot{}, dGot{};
    ASSERT_EQ(ippsSum_64f(r.data(), 1001, &fGot), kIppOk);
    ASSERT_EQ(ippsSum_64fc(z.data(), 1001, &zGot), kIppOk);
    ASSERT_EQ(ippsDotProd_64f64fc(r.data(), z.data(), 1001, &dGot), kIppOk);
    // 1001 terms of magnitude <= 1: rounding stays far below 1e-12.
    EXPECT_NEAR(fGot, static_cast<double>(fSum), 1e-12);
    EXPECT_NEAR(zGot.re, static_cast<double>(fZRe), 1e-12);
    EXPECT_NEAR(dGot.re, static_cast<double>(fDotRe), 1e-12);
    EXPECT_NEAR(dGot.im, static_cast<double>(fDotIm), 1e-12);
}

TEST(Primitives, MaxIndexTakesLowestAmongEqualMaxima) {
    struct Case {
        std::vector<double> m_V;
        int m_nIndex;
    };
    const Case cases[] = {{{1, 3, 3, 2}, 1}, {{5, 5, 5}, 0}, {{-2, -1, -1}, 1}, {{0, 1, 2, 9, 9}, 3}, {{7}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.m_V));
        double fMax = 0;
        int nIndex = -1;
        EXPECT_EQ(ippsMaxIndx_64f(c.m_V.data(), static_cast<int>(c.m_V.size()), &fMax, &nIndex), kIppOk);
        EXPECT_EQ(nIndex, c.m_nIndex);
        EXPECT_EQ(fMax, c.m_V[c.m_nIndex]);
    }
}

TEST(Primitives, ConvolutionMatchesDirectSum) {
    for (auto [na, nb] : {std::pair{1, 1}, {24, 1}, {1, 24}, {24, 100}, {100, 24}, {7, 7}}) {
        SCOPED_TRACE(testing::Message() << na << " x " << nb);
        std::vector<double> a(na), b(nb), got(na + nb - 1, -1.0);
        for (int i = 0; i < na; ++i)
            a[i] = std::cos(1.3 * i + 0.2);
        for (int i = 0; i < nb; ++i)
            b[i] = 1.0 / (1 + i);
        EXPECT_EQ(ippsConv_64f(a.data(), na, b.data(), nb, got.data()), kIppOk);
        const std::vector<double> want = nvtest::DirectConvolution(a, b);
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(got[k], want[k], 1e-13) << "output " << k;
    }
}

TEST(Primitives, MagnitudeWithinOneUlpAtEveryScale) {
    // 3-4-5 triangles scaled by powers of two are exact at any scale, also
    // where the squares overflow or underflow; inf and NaN pass through.
    for (int nExp : {-1070, -600, -100, 0, 100, 600, 1020}) {
        SCOPED_TRACE(testing::Message() << "scale 2^" << nExp);
        const Ipp64fc z{std::ldexp(3.0, nExp), std::ldexp(-4.0, nExp)};
        double fMag = 0;
        EXPECT_EQ(ippsMagnitude_64fc(&z, &fMag, 1), kIppOk);
        EXPECT_EQ(fMag, std::ldexp(5.0, nExp));
    }
    const Ipp64fc special[2] = {{INFINITY, 1.0}, {NAN, 1.0}};
    double fMag[2];
    ASSERT_EQ(ippsMagnitude_64fc(special, fMag, 2), kIppOk);
    EXPECT_EQ(fMag[0], INFINITY);
    EXPECT_TRUE(std::isnan(fMag[1]));
    const std::vector<cd> x = nvtest::WhiteNoise(1000, 8);
    for (const cd& v : x) {
        const Ipp64fc z = nvtest::ToIpp(v);
        double f = 0;
        ippsMagnitude_64fc(&z, &f, 1);
        const long double fExact =
            std::sqrt(static_cast<long double>(z.re) * z.re + static_cast<long double>(z.im) * z.im);
        EXPECT_LE(std::abs(f - static_cast<double>(fExact)), std::nextafter(f, 1e300) - f);
    }
}

TEST(Primitives, MagnitudeOfLongArraysMixingScales) {
    // Long arrays run in chunks, with a slower path for a chunk that holds
    // squares out of range: the first chunks here hold none, the last ones
    // mix them with ordinary samples. Every 3-4-5 value is exact.
    const int kExps[] = {-100, 0, 100, -1070, 1020, -600, 600};
    const int n = 1000;
    std::vector<Ipp64fc> z(n);
    for (int i = 0; i < n; ++i) {
        const int nExp = kExps[i % (i < 512 ? 3 : 7)];
        z[i] = Ipp64fc{std::ldexp(-3.0, nExp), std::ldexp(4.0, nExp)};
    }
    std::vector<double> mag(n);
    ASSERT_EQ(ippsMagnitude_64fc(z.data(), mag.data(), n), kIppOk);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(mag[i], std::ldexp(5.0, kExps[i % (i < 512 ? 3 : 7)])) << "sample " << i;
}

TEST(Primitives, ToneIsAccurateOverLongLengths) {
    // f = M / 2^40 is exact in a double, and frac(f*k) = (M*k mod 2^40) / 2^40
    // exactly in integers, which gives an independent reference angle.
    const int n = 1 << 22;
    const std::uint64_t nM = 135742213428ULL; // about 0.1234567890 * 2^40
    const double fFreq = std::ldexp(static_cast<double>(nM), -40);
    double fPhase = 1.25;
    std::vector<Ipp64fc> z(n);
    ASSERT_EQ(ippsTone_Direct_64fc(z.data(), n, 1.0, fFreq, &fPhase, ippAlgHintNone), kIppOk);
    double fMaxErr = 0;
    for (int k = 0; k < n; k += 997) {
        const long double fAngle = nvtest::ExactToneAngle(nM, static_cast<std::uint64_t>(k), 1.25L);
        const cd want(static_cast<double>(std::cos(fAngle)), static_cast<double>(std::sin(fAngle)));
        fMaxErr = std::max(fMaxErr, std::abs(nvtest::ToC(z[k]) - want));
    }
    // The phase of sample k is formed from an exact fraction: a few ulps of 2*pi.
    EXPECT_LT(fMaxErr, 2e-15);
    // The returned phase continues the tone at k = n.
    const std::uint64_t nFracN = (nM * static_cast<std::uint64_t>(n)) & ((std::uint64_t{1} << 40) - 1);
    const double fNext = nvtest::kTwoPi * std::ldexp(static_cast<double>(nFracN), -40) + 1.25;
    EXPECT_NEAR(std::remainder(fPhase - fNext, nvtest::kTwoPi), 0.0, 1e-14);
}

TEST(Primitives, ToneRejectsOutOfRangeFrequencyAndPhase) {
    struct Case {
        double m_fMagn, m_fFreq, m_fPhase;
    };
    const Case cases[] = {{1, 1.0, 0},    {1, -0.1, 0},  {1, NAN, 0}, {1, 0.1, nvtest::kTwoPi},
                          {1, 0.1, -0.1}, {1, 0.1, NAN}, {0, 0.1, 0}, {-1, 0.1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "magnitude " << c.m_fMagn << ", frequency " << c.m_fFreq << ", phase "
                                        << c.m_fPhase);
        Ipp64fc z[2] = {kSentinel, kSentinel};
        double fPhase = c.m_fPhase;
        EXPECT_NE(ippsTone_Direct_64fc(z, 2, c.m_fMagn, c.m_fFreq, &fPhase, ippAlgHintNone), kIppOk);
        EXPECT_EQ(z[0].re, kSentinel.re);
    }
    Ipp64fc z[4];
    double fPhase = 0.0;
    ASSERT_EQ(ippsTone_Direct_64fc(z, 4, 2.0, 0.25, &fPhase, ippAlgHintNone), kIppOk);
    EXPECT_NEAR(z[1].re, 0.0, 1e-15);
    EXPECT_NEAR(z[1].im, 2.0, 1e-15);
    EXPECT_NEAR(z[2].re, -2.0, 1e-15);
}

TEST(Allocator, AlignedBlocksAndInjectedFailure) {
    for (int nBytes : {1, 16, 63, 64, 1000, 1 << 20}) {
        SCOPED_TRACE(testing::Message() << nBytes << " bytes");
        std::uint8_t* p = ippsMalloc_8u(nBytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        p[0] = 1;
        p[nBytes - 1] = 2;
        ippsFree(p);
    }
    EXPECT_EQ(ippsMalloc_8u(0), nullptr);
    EXPECT_EQ(ippsMalloc_8u(-5), nullptr);
    ippsFree(nullptr);

    nvp::SetAllocFailure(2);
    std::uint8_t* p1 = ippsMalloc_8u(8);
    std::uint8_t* p2 = ippsMalloc_8u(8);
    std::uint8_t* p3 = ippsMalloc_8u(8);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_NE(p3, nullptr);
    EXPECT_TRUE(nvp::AllocFailureDelivered());
    ippsFree(p1);
    ippsFree(p3);
}

} // namespace
