// The vector kernels of every instruction set this build has (complex
// products, the convolution, the FFT, the tone) against exact or
// extended-precision values and against the plain path; and which path runs.
// Levels above what the processor has run its best path.
#include "near.h"
#include "platform/cpu_features.h"
#include "platform/primitives.h"
#include "platform/vec_dispatch.h"
#include "processor_simd.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
        std::vector<Ipp64fc> out(a.size()), inPlace = b, scaled = a, joined(a.size()), streamed(a.size());
        std::vector<double> re(a.size()), im(a.size());
        const Ipp64fc c{0.3, -1.7};
        EXPECT_EQ(ippsMul_64fc(a.data(), b.data(), out.data(), n), kIppOk);
        EXPECT_EQ(ippsMul_64fc_I(a.data(), inPlace.data(), n), kIppOk);
        EXPECT_EQ(ippsMulC_64fc_I(c, scaled.data(), n), kIppOk);
        EXPECT_EQ(ippsCplxToReal_64fc(a.data(), re.data(), im.data(), n), kIppOk);
        EXPECT_EQ(ippsRealToCplxMulC_64f(re.data(), im.data(), c, joined.data(), n), kIppOk);
        EXPECT_EQ(ippsRealToCplxMulCStream_64f(re.data(), im.data(), c, streamed.data(), n), kIppOk);
        EXPECT_EQ(ippsStreamFence(), kIppOk);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ExpectProduct(a[i], b[i], out[i], i);
            ExpectProduct(a[i], b[i], inPlace[i], i);
            ExpectProduct(a[i], c, scaled[i], i);
            ExpectProduct(a[i], c, joined[i], i);
            ExpectProduct(a[i], c, streamed[i], i);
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
            // The outputs where all taps meet the signal, alone.
            std::vector<double> valid(static_cast<std::size_t>(nSig - nTaps + 1));
            EXPECT_EQ(ippsConvValid_64f(x.data(), nSig, h.data(), nTaps, valid.data()), kIppOk);
            for (std::size_t k = 0; k < valid.size(); ++k)
                EXPECT_NEAR(valid[k], want[k + static_cast<std::size_t>(nTaps - 1)], 1e-14) << "valid output " << k;
        }
    }
}

// The shifter's pieces rely on both: the valid part of a convolution and the
// streamed join give the bits of the full convolution and of the plain join.
TEST_P(SimdPath, ValidConvolutionAndStreamedJoinKeepTheBitsOfTheFullForms) {
    for (int nSig : {24, 25, 77, 1000}) {
        std::vector<double> h(24), x(static_cast<std::size_t>(nSig));
        for (std::size_t j = 0; j < h.size(); ++j)
            h[j] = std::cos(0.4 * static_cast<double>(j));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(0.23 * static_cast<double>(i * i) + 0.1);
        std::vector<double> full(x.size() + 23), valid(x.size() - 23);
        EXPECT_EQ(ippsConv_64f(x.data(), nSig, h.data(), 24, full.data()), kIppOk);
        EXPECT_EQ(ippsConvValid_64f(x.data(), nSig, h.data(), 24, valid.data()), kIppOk);
        EXPECT_TRUE(std::equal(valid.begin(), valid.end(), full.begin() + 23)) << nSig << " samples";
    }
    const std::vector<Ipp64fc> a = ToIpp(nvtest::WhiteNoise(301, 17));
    std::vector<double> re(a.size()), im(a.size());
    EXPECT_EQ(ippsCplxToReal_64fc(a.data(), re.data(), im.data(), 301), kIppOk);
    const Ipp64fc c{-0.71, -0.52};
    std::vector<Ipp64fc> joined(a.size());
    EXPECT_EQ(ippsRealToCplxMulC_64f(re.data(), im.data(), c, joined.data(), 301), kIppOk);
    std::uint8_t* pBlock = ippsMalloc_8u(static_cast<int>(sizeof(Ipp64fc) * (a.size() + 2)));
    for (std::size_t nSkew : {0, 1, 2, 3}) { // in doubles from a 64-byte boundary
        Ipp64fc* pDst = reinterpret_cast<Ipp64fc*>(pBlock + nSkew * sizeof(double));
        EXPECT_EQ(ippsRealToCplxMulCStream_64f(re.data(), im.data(), c, pDst, 301), kIppOk);
        EXPECT_EQ(ippsStreamFence(), kIppOk);
        EXPECT_EQ(std::memcmp(pDst, joined.data(), joined.size() * sizeof(Ipp64fc)), 0) << "skew " << nSkew;
    }
    ippsFree(pBlock);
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

// The outputs of one kernel, each with the magnitude its rounding errors
// scale with.
struct Outputs {
    std::vector<double> value, scale;
    void Add(double a_fValue, double a_fScale) {
        value.push_back(a_fValue);
        scale.push_back(a_fScale);
    }
};

Outputs Products() {
    const std::vector<Ipp64fc> a = ToIpp(nvtest::WhiteNoise(1023, 11)), b = ToIpp(nvtest::WhiteNoise(1023, 12));
    std::vector<Ipp64fc> out(a.size());
    EXPECT_EQ(ippsMul_64fc(a.data(), b.data(), out.data(), 1023), kIppOk);
    Outputs r;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double fScale = std::abs(nvtest::ToC(a[i])) * std::abs(nvtest::ToC(b[i]));
        r.Add(out[i].re, fScale);
        r.Add(out[i].im, fScale);
    }
    return r;
}

// The products z = a * c, each component on the scale |a| * |c| of its exact value.
Outputs ProductOutputs(const std::vector<Ipp64fc>& a_Z, const std::vector<Ipp64fc>& a_A, Ipp64fc a_C) {
    Outputs r;
    for (std::size_t i = 0; i < a_Z.size(); ++i) {
        const double fScale = std::abs(nvtest::ToC(a_A[i])) * std::abs(nvtest::ToC(a_C));
        r.Add(a_Z[i].re, fScale);
        r.Add(a_Z[i].im, fScale);
    }
    return r;
}

Outputs ProductsByConstant() {
    std::vector<Ipp64fc> z = ToIpp(nvtest::WhiteNoise(1023, 13));
    const std::vector<Ipp64fc> a = z;
    const Ipp64fc c{-0.61, 1.3};
    EXPECT_EQ(ippsMulC_64fc_I(c, z.data(), 1023), kIppOk);
    return ProductOutputs(z, a, c);
}

// The join of two planes with the product, in calls that start and end at
// every remainder of the vector length.
Outputs JoinedProductsByConstant() {
    const std::vector<Ipp64fc> a = ToIpp(nvtest::WhiteNoise(1023, 15));
    std::vector<double> re(a.size()), im(a.size());
    EXPECT_EQ(ippsCplxToReal_64fc(a.data(), re.data(), im.data(), 1023), kIppOk);
    const Ipp64fc c{0.83, -0.47};
    std::vector<Ipp64fc> z(a.size());
    for (int nAt = 0, nLen = 1; nAt < 1023; nAt += nLen, nLen = nLen % 7 + 1) {
        const int n = std::min(nLen, 1023 - nAt);
        EXPECT_EQ(ippsRealToCplxMulC_64f(re.data() + nAt, im.data() + nAt, c, z.data() + nAt, n), kIppOk);
    }
    return ProductOutputs(z, a, c);
}

// The streamed join at every start of a destination: aligned to the vector,
// one sample off it, and off a whole sample (8 bytes), where no streaming
// store can reach.
Outputs StreamedJoinedProductsByConstant() {
    const std::vector<Ipp64fc> a = ToIpp(nvtest::WhiteNoise(1023, 16));
    std::vector<double> re(a.size()), im(a.size());
    EXPECT_EQ(ippsCplxToReal_64fc(a.data(), re.data(), im.data(), 1023), kIppOk);
    const Ipp64fc c{-0.29, 0.94};
    Outputs r;
    for (std::size_t nSkew : {0, 1, 2, 3}) { // in doubles from a 64-byte boundary
        std::uint8_t* pBlock = ippsMalloc_8u(static_cast<int>(sizeof(Ipp64fc) * (a.size() + 2)));
        Ipp64fc* pDst = reinterpret_cast<Ipp64fc*>(pBlock + nSkew * sizeof(double));
        EXPECT_EQ(ippsRealToCplxMulCStream_64f(re.data(), im.data(), c, pDst, 1023), kIppOk);
        EXPECT_EQ(ippsStreamFence(), kIppOk);
        const Outputs part = ProductOutputs(std::vector<Ipp64fc>(pDst, pDst + a.size()), a, c);
        r.value.insert(r.value.end(), part.value.begin(), part.value.end());
        r.scale.insert(r.scale.end(), part.scale.begin(), part.scale.end());
        ippsFree(pBlock);
    }
    return r;
}

// The outputs of Convolution24 where all taps meet the signal, each on the
// same scale.
Outputs ValidConvolution24() {
    std::vector<double> h(24), x(1001), y(1001 - 24 + 1);
    for (std::size_t j = 0; j < h.size(); ++j)
        h[j] = std::sin(0.9 * static_cast<double>(j) + 0.2) / (1.0 + static_cast<double>(j));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::cos(0.017 * static_cast<double>(i * i) + 0.3);
    EXPECT_EQ(ippsConvValid_64f(x.data(), 1001, h.data(), 24, y.data()), kIppOk);
    Outputs r;
    for (std::size_t k = 0; k < y.size(); ++k) {
        double fSum = 0;
        for (std::size_t j = 0; j < h.size(); ++j)
            fSum += std::abs(h[j] * x[k + 23 - j]);
        r.Add(y[k], fSum);
    }
    return r;
}

Outputs Convolution24() {
    std::vector<double> h(24), x(1001), y(24 + 1001 - 1);
    for (std::size_t j = 0; j < h.size(); ++j)
        h[j] = std::sin(0.9 * static_cast<double>(j) + 0.2) / (1.0 + static_cast<double>(j));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::cos(0.017 * static_cast<double>(i * i) + 0.3);
    EXPECT_EQ(ippsConv_64f(h.data(), 24, x.data(), 1001, y.data()), kIppOk);
    Outputs r;
    for (std::size_t k = 0; k < y.size(); ++k) {
        double fSum = 0;
        for (std::size_t j = 0; j < h.size(); ++j)
            if (k >= j && k - j < x.size())
                fSum += std::abs(h[j] * x[k - j]);
        r.Add(y[k], fSum);
    }
    return r;
}

template <int kOrder> Outputs Fft() {
    constexpr int kLen = 1 << kOrder;
    const std::vector<Ipp64fc> x = ToIpp(nvtest::WhiteNoise(kLen, 14));
    FFTSpec_C_64fc* pSpec = nullptr;
    EXPECT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, kOrder, kFftNoDivByAny, ippAlgHintNone), kIppOk);
    int nBytes = 0;
    EXPECT_EQ(ippsFFTGetBufSize_C_64fc(pSpec, &nBytes), kIppOk);
    std::uint8_t* pBuf = ippsMalloc_8u(nBytes);
    std::vector<Ipp64fc> y(x.size());
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(x.data(), y.data(), pSpec, pBuf), kIppOk);
    ippsFree(pBuf);
    ippsFFTFree_C_64fc(pSpec);
    double fEnergy = 0;
    for (const Ipp64fc& z : x)
        fEnergy += z.re * z.re + z.im * z.im;
    Outputs r;
    for (const Ipp64fc& z : y) { // every bin is a sum over the whole input
        r.Add(z.re, std::sqrt(fEnergy));
        r.Add(z.im, std::sqrt(fEnergy));
    }
    return r;
}

Outputs Tone() {
    std::vector<Ipp64fc> z(5000);
    double fPhase = 1.0;
    EXPECT_EQ(ippsTone_Direct_64fc(z.data(), 5000, 3.0, 0.0123456789, &fPhase, ippAlgHintNone), kIppOk);
    Outputs r;
    for (const Ipp64fc& v : z) {
        r.Add(v.re, 3.0);
        r.Add(v.im, 3.0);
    }
    return r;
}

struct KernelRow {
    const char* name;
    Outputs (*run)();
    // Largest difference from the plain path, in units of 2^-52 times the
    // output's scale. Where the paths differ: fused multiply-adds (AVX2,
    // NEON) round a complex product's part once instead of twice, and the
    // vector convolution and FFT add in another order.
    double fUlps;
};

// Why each bound: a part of a complex product (alone or joined from two
// planes, through fused multiply-adds or not) is within 1.5 units of the
// exact value in either path, so they differ by at most 3 (4 allowed); a sum
// of 24 terms rounds 24 times in each path (2 * 24), whether all outputs or
// only the valid ones are kept; a transform of 12 radix-4/2 stages rounds a
// few times a stage, the error growing by at most that for each stage
// (4 * 12, and 4 * 20 at 2^20 points); the tone multiplies an identical table
// by an identical factor, one complex product (4).
const KernelRow kKernelRows[] = {
    {"ippsMul_64fc", Products, 4},
    {"ippsMulC_64fc_I", ProductsByConstant, 4},
    {"ippsRealToCplxMulC_64f", JoinedProductsByConstant, 4},
    {"ippsRealToCplxMulCStream_64f", StreamedJoinedProductsByConstant, 4},
    {"ippsConv_64f 24 taps", Convolution24, 48},
    {"ippsConvValid_64f 24 taps", ValidConvolution24, 48},
    {"ippsFFTFwd_CToC_64fc 4096", Fft<12>, 48},
    {"ippsFFTFwd_CToC_64fc 2^20, in cache-sized groups", Fft<20>, 80},
    {"ippsTone_Direct_64fc", Tone, 4},
};

TEST_P(SimdPath, AgreesWithPlainPathWithinStatedUnits) {
    for (const KernelRow& row : kKernelRows) {
        nvp::SetSimdLimit(SimdLevel::kScalar);
        const Outputs plain = row.run();
        nvp::SetSimdLimit(GetParam());
        const Outputs got = row.run();
        ASSERT_EQ(got.value.size(), plain.value.size()) << row.name;
        double fWorst = 0;
        for (std::size_t i = 0; i < got.value.size(); ++i) {
            const double fUnits = std::abs(got.value[i] - plain.value[i]) / std::ldexp(plain.scale[i], -52);
            fWorst = fUnits > fWorst || std::isnan(fUnits) ? fUnits : fWorst;
        }
        EXPECT_LE(fWorst, row.fUlps) << row.name;
    }
}

TEST_P(SimdPath, ForcedLevelIsTheOneThatRuns) {
    const SimdLevel eDetected = nvp::DetectedSimdLevel();
    const SimdLevel eWant = nvp::SimdRank(GetParam()) <= nvp::SimdRank(eDetected) ? GetParam() : eDetected;
    EXPECT_EQ(nvp::ActiveSimdLevel(), eWant);
}

TEST(SimdDetection, RunsTheBestPathTheProcessorHas) {
    // The build scripts show this line: which kernels ran (under Wine, qemu,
    // a clang build).
    std::printf("SIMD path: %s (processor: %s)\n", nvp::SimdLevelName(nvp::ActiveSimdLevel()),
                nvp::SimdLevelName(nvtest::BestSimdLevelOfProcessor()));
    EXPECT_EQ(nvp::DetectedSimdLevel(), nvtest::BestSimdLevelOfProcessor());
    EXPECT_EQ(nvp::ActiveSimdLevel(), nvp::DetectedSimdLevel());
}

TEST(SimdDetection, ConvolvesOnWideVectorsWhereTheProcessorHasThem) {
    EXPECT_EQ(nvp::Avx512Usable(), nvtest::ProcessorHasAvx512F());
#if NALVOR_X86_SIMD
    if (nvp::ActiveSimdLevel() == nvp::SimdLevel::kAvx2Fma) {
        EXPECT_EQ(nvp::ActiveVecKernels().pConvInner == nvp::VecKernelsAvx2Wide().pConvInner, nvp::Avx512Usable());
    }
#endif
}

// The 512-bit convolution against the AVX2 kernel it stands in for: every
// output the same bits, whatever the taps (odd and even counts, the
// shifter's 24) and wherever the range of outputs starts and ends (blocks of
// both kernels whole or cut, the plain loop's rest).
TEST(SimdDetection, WideConvolutionKeepsTheBitsOfTheAvx2Kernel) {
#if NALVOR_X86_SIMD
    if (!nvp::Avx512Usable() || nvp::DetectedSimdLevel() != nvp::SimdLevel::kAvx2Fma)
        GTEST_SKIP() << "no AVX-512F on this processor";
    const std::vector<double> x = [] {
        std::vector<double> v(5000);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = std::cos(0.017 * static_cast<double>(i * i) + 0.3) * (1.0 + 1e-3 * static_cast<double>(i % 97));
        return v;
    }();
    for (int nTaps : {1, 2, 7, 23, 24, 25}) {
        std::vector<double> h(static_cast<std::size_t>(nTaps));
        for (std::size_t j = 0; j < h.size(); ++j)
            h[j] = std::sin(0.9 * static_cast<double>(j) + 0.2) / (1.0 + static_cast<double>(j));
        for (int nK0 : {nTaps - 1, nTaps + 4}) {
            for (int nCount : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 4096 + 37}) {
                std::vector<double> narrow(x.size(), -1.0), wide(x.size(), -1.0);
                nvp::VecKernelsAvx2().pConvInner(x.data(), h.data(), nTaps, narrow.data(), nK0, nK0 + nCount);
                nvp::VecKernelsAvx2Wide().pConvInner(x.data(), h.data(), nTaps, wide.data(), nK0, nK0 + nCount);
                EXPECT_EQ(std::memcmp(narrow.data(), wide.data(), x.size() * sizeof(double)), 0)
                    << nTaps << " taps, outputs " << nK0 << " to " << nK0 + nCount;
            }
        }
    }
#else
    GTEST_SKIP() << "not an x86 build";
#endif
}

std::string LevelName(const testing::TestParamInfo<SimdLevel>& a_Info) { return nvp::SimdLevelName(a_Info.param); }

INSTANTIATE_TEST_SUITE_P(Levels, SimdPath, testing::ValuesIn(nvp::BuiltSimdLevels()), LevelName);

} // namespace
