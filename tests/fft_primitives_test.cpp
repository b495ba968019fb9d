// The complex FFT primitives against a long-double DFT and exact transforms.
#include "circle.h"
#include "emulation.h"
#include "near.h"
#include "platform/cpu_features.h"
#include "platform/fft_layout.h"
#include "platform/primitives.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using nvtest::cd;

// Owns a transform set-up and its work buffer for one order.
class Plan {
public:
    explicit Plan(int a_nOrder, int a_nFlag = kFftDivInvByN) {
        EXPECT_EQ(ippsFFTInitAlloc_C_64fc(&m_pSpec, a_nOrder, a_nFlag, ippAlgHintNone), kIppOk);
        int nBytes = -1;
        EXPECT_EQ(ippsFFTGetBufSize_C_64fc(m_pSpec, &nBytes), kIppOk);
        m_pBuf = nBytes > 0 ? ippsMalloc_8u(nBytes) : nullptr;
    }
    ~Plan() {
        ippsFree(m_pBuf);
        ippsFFTFree_C_64fc(m_pSpec);
    }
    std::vector<cd> Fwd(const std::vector<cd>& a_X) const { return Run(a_X, true); }
    std::vector<cd> Inv(const std::vector<cd>& a_X) const { return Run(a_X, false); }
    IppStatus FwdInPlace(std::vector<Ipp64fc>& a_X) const {
        return ippsFFTFwd_CToC_64fc(a_X.data(), a_X.data(), m_pSpec, m_pBuf);
    }

private:
    std::vector<cd> Run(const std::vector<cd>& a_X, bool a_bFwd) const {
        const std::vector<Ipp64fc> in = nvtest::ToIpp(a_X);
        std::vector<Ipp64fc> out(a_X.size());
        const IppStatus s = a_bFwd ? ippsFFTFwd_CToC_64fc(in.data(), out.data(), m_pSpec, m_pBuf)
                                   : ippsFFTInv_CToC_64fc(in.data(), out.data(), m_pSpec, m_pBuf);
        EXPECT_EQ(s, kIppOk);
        return nvtest::ToC(out);
    }
    FFTSpec_C_64fc* m_pSpec = nullptr;
    std::uint8_t* m_pBuf = nullptr;
};

class FftOrder : public testing::TestWithParam<int> {};

// Random input against the O(N^2) DFT. A radix-2 FFT's relative L2 error
// grows like log2(N) * 1e-16; 1e-14 leaves a wide margin yet catches any wrong
// twiddle, sign or ordering, which give errors of order 1.
TEST_P(FftOrder, MatchesNaiveDft) {
    const int nOrder = GetParam();
    const Plan plan(nOrder);
    const std::vector<cd> x = nvtest::WhiteNoise(std::size_t{1} << nOrder, 100u + static_cast<unsigned>(nOrder));
    // Emulated, orders above 10 are checked on 256 evenly spread bins.
    const std::size_t nStep = nvtest::Emulated() && nOrder > 10 ? std::size_t{1} << (nOrder - 8) : 1;
    const auto bins = [nStep](const std::vector<cd>& a_X) {
        std::vector<cd> v;
        for (std::size_t k = 0; k < a_X.size(); k += nStep)
            v.push_back(a_X[k]);
        return v;
    };
    EXPECT_LT(nvtest::RelL2(bins(plan.Fwd(x)), bins(nvtest::NaiveDft(x, -1, nStep))), 1e-14);
    std::vector<cd> inv = nvtest::NaiveDft(x, +1, nStep);
    for (cd& z : inv)
        z /= static_cast<double>(x.size());
    EXPECT_LT(nvtest::RelL2(bins(plan.Inv(x)), bins(inv)), 1e-14);
    EXPECT_LT(nvtest::RelL2(plan.Inv(plan.Fwd(x)), x), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Orders0To12, FftOrder, testing::Range(0, 13));

TEST(Fft, ImpulseAndSingleBinAtLargeOrders) {
    for (int nOrder : {16, 20}) {
        SCOPED_TRACE(testing::Message() << "order " << nOrder);
        const Plan plan(nOrder);
        const std::size_t n = std::size_t{1} << nOrder;
        std::vector<cd> x(n);
        x[0] = 1.0;
        const std::vector<cd> X = plan.Fwd(x);
        EXPECT_TRUE(nvtest::ComplexArraysNear(X, std::vector<cd>(n, cd(1.0, 0.0)), 0.0));
        // e^(2*pi*i*k0*t/N) puts N in bin k0 and nothing elsewhere.
        const std::size_t k0 = n / 3;
        for (std::size_t t = 0; t < n; ++t) {
            const double fA = nvtest::kTwoPi * static_cast<double>((k0 * t) % n) / static_cast<double>(n);
            x[t] = cd(std::cos(fA), std::sin(fA));
        }
        std::vector<cd> want(n);
        want[k0] = static_cast<double>(n);
        // Each input carries ~1e-16 of rounding; the bins see about sqrt(N) of it.
        EXPECT_TRUE(nvtest::ComplexArraysNear(plan.Fwd(x), want, 1e-12, static_cast<double>(n)));
    }
}

TEST(Fft, Order24RoundTripAndInPlace) {
    // Emulated: order 20, which runs the same cache-sized groups.
    const int nOrder = nvtest::Emulated() ? 20 : 24;
    FFTSpec_C_64fc* pSpec = nullptr;
    ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, nOrder, kFftDivInvByN, ippAlgHintNone), kIppOk);
    int nBytes = 0;
    ASSERT_EQ(ippsFFTGetBufSize_C_64fc(pSpec, &nBytes), kIppOk);
    std::uint8_t* pBuf = ippsMalloc_8u(nBytes);
    ASSERT_NE(pBuf, nullptr);
    const std::size_t n = std::size_t{1} << nOrder;
    std::vector<Ipp64fc> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = Ipp64fc{std::sin(0.001 * static_cast<double>(i)), std::cos(0.37 * static_cast<double>(i))};
    y = x;
    ASSERT_EQ(ippsFFTFwd_CToC_64fc(y.data(), y.data(), pSpec, pBuf), kIppOk); // in place
    ASSERT_EQ(ippsFFTInv_CToC_64fc(y.data(), y.data(), pSpec, pBuf), kIppOk);
    double fMax = 0;
    for (std::size_t i = 0; i < n; ++i)
        fMax = std::max(fMax, std::abs(nvtest::ToC(y[i]) - nvtest::ToC(x[i])));
    EXPECT_LT(fMax, 1e-13);
    ippsFree(pBuf);
    EXPECT_EQ(ippsFFTFree_C_64fc(pSpec), kIppOk);
}

TEST(Fft, InPlaceEqualsOutOfPlaceForOddAndEvenOrders) {
    for (int nOrder : {1, 2, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "order " << nOrder);
        const Plan plan(nOrder);
        const std::vector<cd> x = nvtest::WhiteNoise(std::size_t{1} << nOrder, 7);
        std::vector<Ipp64fc> v = nvtest::ToIpp(x);
        EXPECT_EQ(plan.FwdInPlace(v), kIppOk);
        const std::vector<cd> want = plan.Fwd(x);
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(nvtest::ToC(v[i]), want[i]) << "bin " << i;
    }
}

TEST(Fft, ScalingFlags) {
    const std::vector<cd> x = nvtest::WhiteNoise(16, 3);
    const std::vector<cd> X = Plan(4, kFftNoDivByAny).Fwd(x);
    const std::vector<cd> XdivN = Plan(4, kFftDivFwdByN).Fwd(x);
    const std::vector<cd> Xsqrt = Plan(4, kFftDivBySqrtN).Fwd(x);
    for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(std::abs(XdivN[k] * 16.0 - X[k]), 0.0, 1e-14);
        EXPECT_NEAR(std::abs(Xsqrt[k] * 4.0 - X[k]), 0.0, 1e-14);
    }
}

TEST(Fft, RejectsBadArguments) {
    FFTSpec_C_64fc* pSpec = nullptr;
    EXPECT_NE(ippsFFTInitAlloc_C_64fc(&pSpec, -1, kFftDivInvByN, ippAlgHintNone), kIppOk);
    EXPECT_NE(ippsFFTInitAlloc_C_64fc(&pSpec, kFftMaxOrder + 1, kFftDivInvByN, ippAlgHintNone), kIppOk);
    EXPECT_NE(ippsFFTInitAlloc_C_64fc(&pSpec, 4, 3, ippAlgHintNone), kIppOk);
    EXPECT_NE(ippsFFTInitAlloc_C_64fc(nullptr, 4, kFftDivInvByN, ippAlgHintNone), kIppOk);
    EXPECT_EQ(pSpec, nullptr);
    ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, 3, kFftDivInvByN, ippAlgHintNone), kIppOk);
    Ipp64fc z[8] = {};
    int nBytes = 0;
    EXPECT_NE(ippsFFTGetBufSize_C_64fc(nullptr, &nBytes), kIppOk);
    EXPECT_NE(ippsFFTFwd_CToC_64fc(z, z, pSpec, nullptr), kIppOk); // buffer required for order 3
    EXPECT_NE(ippsFFTFwd_CToC_64fc(nullptr, z, pSpec, nullptr), kIppOk);
    EXPECT_NE(ippsFFTFree_C_64fc(nullptr), kIppOk);
    ippsFFTFree_C_64fc(pSpec);
    // Order 0 needs no buffer and copies its one sample.
    ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, 0, kFftDivInvByN, ippAlgHintNone), kIppOk);
    ASSERT_EQ(ippsFFTGetBufSize_C_64fc(pSpec, &nBytes), kIppOk);
    EXPECT_EQ(nBytes, 0);
    const Ipp64fc one{2.5, -1.5};
    Ipp64fc out{};
    EXPECT_EQ(ippsFFTFwd_CToC_64fc(&one, &out, pSpec, nullptr), kIppOk);
    EXPECT_EQ(nvtest::ToC(out), cd(2.5, -1.5));
    EXPECT_EQ(ippsFFTInv_CToC_64fc(&one, &out, pSpec, nullptr), kIppOk);
    EXPECT_EQ(nvtest::ToC(out), cd(2.5, -1.5));
    ippsFFTFree_C_64fc(pSpec);
}

// Each stored factor e^(-2*pi*i*j/N) is within one unit in the last place of
// the exact value (long-double cos and sin of the exact angle, good to 1e-19).
TEST(Fft, TwiddleFactorsWithinOneUlp) {
    for (int nOrder : {3, 4, 11, 18}) {
        SCOPED_TRACE(testing::Message() << "order " << nOrder);
        const long long nN = 1LL << nOrder;
        std::vector<Ipp64fc> tw(nvp::FftTwiddleCount(nOrder));
        nvp::FillFftTwiddles(nOrder, tw.data());
        const Ipp64fc* pStage = tw.data();
        int nBad = 0;
        for (long long nL = nN, nS = 1; nL >= 8; nL /= 4, nS *= 4) {
            for (int p = 0; p < nL / 4; ++p)
                for (int k = 1; k < 4; ++k) {
                    const long double fA =
                        -nvtest::kTwoPiLong * static_cast<long double>(p * k * nS) / static_cast<long double>(nN);
                    const Ipp64fc w = pStage[nvp::FftTwiddleIndex(p, k)];
                    const double fC = static_cast<double>(std::cos(fA)), fS = static_cast<double>(std::sin(fA));
                    // One unit of the exact value; exact zeros of the angle's
                    // symmetries meet long-double residues of 1e-20.
                    auto ulp = [](double a_f) {
                        return std::max(std::nextafter(std::abs(a_f), 2.0) - std::abs(a_f), 1e-18);
                    };
                    nBad += std::abs(w.re - fC) > ulp(fC) || std::abs(w.im - fS) > ulp(fS);
                }
            pStage += 3 * (nL / 4);
        }
        EXPECT_EQ(nBad, 0);
    }
}

// Every instruction-set path against the long-double DFT and the plain path,
// over the orders where each kernel (first stage, later stages, radix-2 end)
// takes part. Forced levels above what the processor has run its best path.
class FftSimdPath : public testing::TestWithParam<nvp::SimdLevel> {
protected:
    void TearDown() override { nvp::SetSimdLimit(nvp::SimdLevel::kAvx2Fma); }
};

TEST_P(FftSimdPath, AgreesWithDftAndPlainPath) {
    for (int nOrder : {3, 4, 5, 6, 7, 10}) {
        SCOPED_TRACE(testing::Message() << "order " << nOrder);
        const std::vector<cd> x = nvtest::WhiteNoise(std::size_t{1} << nOrder, 500u + static_cast<unsigned>(nOrder));
        const Plan plan(nOrder);
        nvp::SetSimdLimit(nvp::SimdLevel::kScalar);
        const std::vector<cd> plainFwd = plan.Fwd(x), plainInv = plan.Inv(x);
        nvp::SetSimdLimit(GetParam());
        const std::vector<cd> fwd = plan.Fwd(x), inv = plan.Inv(x);
        nvp::SetSimdLimit(nvp::SimdLevel::kAvx2Fma);
        // Same algorithm, other rounding (FMA): a few ulps per stage.
        EXPECT_LT(nvtest::RelL2(fwd, plainFwd), 1e-13);
        EXPECT_LT(nvtest::RelL2(inv, plainInv), 1e-13);
        std::vector<cd> want = nvtest::NaiveDft(x, -1);
        EXPECT_LT(nvtest::RelL2(fwd, want), 1e-14);
    }
}

TEST_P(FftSimdPath, LargeOrdersAgreeWithPlainPath) {
    for (int nOrder : {17, 19}) { // breadth-first and in cache-sized groups
        SCOPED_TRACE(testing::Message() << "order " << nOrder);
        const std::vector<cd> x = nvtest::WhiteNoise(std::size_t{1} << nOrder, 900u + static_cast<unsigned>(nOrder));
        const Plan plan(nOrder);
        nvp::SetSimdLimit(nvp::SimdLevel::kScalar);
        const std::vector<cd> plain = plan.Fwd(x);
        nvp::SetSimdLimit(GetParam());
        const std::vector<cd> fwd = plan.Fwd(x);
        const std::vector<cd> back = plan.Inv(fwd);
        nvp::SetSimdLimit(nvp::SimdLevel::kAvx2Fma);
        EXPECT_LT(nvtest::RelL2(fwd, plain), 1e-13);
        EXPECT_LT(nvtest::RelL2(back, x), 1e-14);
    }
}

// Orders whose last stages run in cache-sized groups, odd (with its radix-2
// stage) and even, on bins spread with an odd step so
// that every digit of the bin index, and with it every factor of the early
// stages, takes part. Emulated, only the smaller order.
TEST_P(FftSimdPath, BlockedOrdersMatchDftBins) {
    for (int nOrder : {19, 20}) {
        if (nvtest::Emulated() && nOrder > 19)
            continue;
        SCOPED_TRACE(testing::Message() << "order " << nOrder);
        const std::size_t n = std::size_t{1} << nOrder, nStep = n / 16 + 1;
        const std::vector<cd> x = nvtest::WhiteNoise(n, 950u + static_cast<unsigned>(nOrder));
        const Plan plan(nOrder);
        nvp::SetSimdLimit(GetParam());
        const std::vector<cd> fwd = plan.Fwd(x), inv = plan.Inv(x);
        nvp::SetSimdLimit(nvp::SimdLevel::kAvx2Fma);
        const std::vector<cd> wantFwd = nvtest::NaiveDft(x, -1, nStep), wantInv = nvtest::NaiveDft(x, 1, nStep);
        // White noise of unit power: a bin's scale is sqrt(N). A few roundings
        // a stage over 10 stages stay near 50 units of 2^-52 of it; 1e-13 is
        // 450, where a wrong factor errs by the scale itself.
        const double fTol = 1e-13 * std::sqrt(static_cast<double>(n));
        for (std::size_t k = 0; k < n; k += nStep) {
            EXPECT_LT(std::abs(fwd[k] - wantFwd[k]), fTol) << "forward bin " << k;
            EXPECT_LT(std::abs(inv[k] * static_cast<double>(n) - wantInv[k]), fTol) << "inverse bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FftSimdPath, testing::ValuesIn(nvp::BuiltSimdLevels()),
                         [](const testing::TestParamInfo<nvp::SimdLevel>& a_Info) {
                             return std::string(nvp::SimdLevelName(a_Info.param));
                         });

} // namespace
