// The vector kernels of every instruction set (complex products, the
// convolution, the tone) against exact or extended-precision values. Levels
// above what the processor has run its best path.
#include "near.h"
#include "platform/cpu_features.h"
#include "platform/primitives.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using nvp::SimdLevel;
using nvtest::cd;
using nvtest::ToIpp;

class SimdPath : public testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override { nvp::SetSimdLimit(GetParam()); }
    void TearDown() override { nvp::SetSimdLimit(SimdLevel::kAvx2Fma); }
};

// |a*b - exact| within a few ulps of |a||b|: each part is two products and a sum.
void ExpectProduct(Ipp64fc a_A, Ipp64fc a_B, Ipp64fc a_Got, std::size_t a_nAt) {
    const long double fRe = static_cast<long double>(a_A.re) * a_B.re - static_cast<long double>(a_A.im) * a_B.im;
    const long double fIm = static_cast<long double>(a_A.re) * a_B.im + static_cast<long double>(a_A.im) * a_B.re;
    const double fTol = 1e-15 * std::abs(nvtest::ToC(a_A)) * std::abs(nvtest::ToC(a_B));
    EXPECT_NEAR(a_Got.re, static_cast<double>(fRe), fTol) << "at " << a_nAt;
    EXPECT_NEAR(a_Got.im, static_cast<double>(fIm), fTol) << "at " << a_nAt;
}

TEST_P(SimdPath, ComplexProductsAtEveryLengthRemainder) {
    for (int n : {1, 2, 3, 5, 64, 1023}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        const std::vector<Ipp64fc> a = ToIpp(nvtest::WhiteNoise(static_cast<std::size_t>(n), 1));
        const std::vector<Ipp64fc> b = ToIpp(nvtest::WhiteNoise(static_cast<std::size_t>(n), 2));
        std::vector<Ipp64fc> out(a.size()), inPlace = b, scaled = a;
        const Ipp64fc c{0.3, -1.7};
        EXPECT_EQ(ippsMul_64fc(a.data(), b.data(), out.data(), n), kIppOk);
        EXPECT_EQ(ippsMul_64fc_I(a.data(), inPlace.data(), n), kIppOk);
        EXPECT_EQ(ippsMulC_64fc_I(c, scaled.data(), n), kIppOk);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ExpectProduct(a[i], b[i], out[i], i);
            ExpectProduct(a[i], b[i], inPlace[i], i);
            ExpectProduct(a[i], c, scaled[i], i);
        }
    }
}

TEST_P(SimdPath, ShortFilterConvolution) {
    // Filters of 24 taps (the interpolator's) and an odd 5, on signals whose
    // length leaves every remainder of the vector blocks.
    for (int nTaps : {24, 5}) {
        for (int nSig : {nTaps, nTaps + 1, 77, 1000}) {
            SCOPED_TRACE(testing::Message() << nTaps << " taps, " << nSig << " samples");
            std::vector<double> h(static_cast<std::size_t>(nTaps)), x(static_cast<std::size_t>(nSig));
            for (int i = 0; i < nTaps; ++i)
                h[static_cast<std::size_t>(i)] = std::sin(0.7 * i + 0.1) / (1 + i);
            for (int i = 0; i < nSig; ++i)
                x[static_cast<std::size_t>(i)] = std::cos(0.31 * i * i + 0.5);
            std::vector<double> y(static_cast<std::size_t>(nTaps + nSig - 1));
            EXPECT_EQ(ippsConv_64f(h.data(), nTaps, x.data(), nSig, y.data()), kIppOk);
            const std::vector<double> want = nvtest::DirectConvolution(h, x);
            // 24 products of magnitude <= 1: a few ulps each.
            for (std::size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(y[k], want[k], 1e-14) << "output " << k;
        }
    }
}

TEST_P(SimdPath, ToneIsAccurateAtEverySample) {
    // f = M / 2^40 is exact, so frac(f*k) is exact in integers. A length that
    // is no multiple of the block length checks the last, partial block.
    const int n = 100003;
    const std::uint64_t nM = 356789012345ULL;
    const double fFreq = std::ldexp(static_cast<double>(nM), -40), fMagn = 2.5;
    double fPhase = 4.0;
    std::vector<Ipp64fc> z(static_cast<std::size_t>(n));
    ASSERT_EQ(ippsTone_Direct_64fc(z.data(), n, fMagn, fFreq, &fPhase, ippAlgHintNone), kIppOk);
    double fMaxErr = 0;
    for (int k = 0; k < n; ++k) {
        const long double fAngle = nvtest::ExactToneAngle(nM, static_cast<std::uint64_t>(k), 4.0L);
        const cd want(static_cast<double>(std::cos(fAngle)), static_cast<double>(std::sin(fAngle)));
        fMaxErr = std::max(fMaxErr, std::abs(nvtest::ToC(z[static_cast<std::size_t>(k)]) / fMagn - want));
    }
    // Two extended-precision factors and one complex product: a few ulps.
    EXPECT_LT(fMaxErr, 2e-15);
}

INSTANTIATE_TEST_SUITE_P(Levels, SimdPath, testing::Values(SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2Fma));

} // namespace
