// The tone estimator's sums against a tone held as table and anchors,
// checked against the same sums formed directly in long double from the
// tone's exact angles, at lengths on both sides of the chunk boundaries.
#include "dll_project/tone_sums.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using nvtest::cd;
using LCd = std::complex<long double>;

struct SSumCase {
    const char* m_pName;
    int m_nLen;
    std::int64_t m_nM; // frequency m / 2^40 cycles per sample, exact in a double
};

const SSumCase kSumCases[] = {
    {"one sample", 1, 123456789},
    {"within one chunk", 1000, -301234567891},
    {"one whole chunk", Vex_NALVOR::kToneChunk, 517654321987},
    {"one past a chunk", Vex_NALVOR::kToneChunk + 1, -9876543210},
    {"several chunks, part of one", 3 * Vex_NALVOR::kToneChunk + 77, 549755813887}, // just below 1/2
};

TEST(ToneSums, MatchDirectSumsOfTheExactTone) {
    for (const SSumCase& c : kSumCases) {
        SCOPED_TRACE(c.m_pName);
        const int n = c.m_nLen;
        const double fFreq = std::ldexp(static_cast<double>(c.m_nM), -40);
        const std::vector<cd> x = nvtest::WhiteNoise(static_cast<std::size_t>(n), 31);
        const Ipp64fc* pX = reinterpret_cast<const Ipp64fc*>(x.data());
        std::vector<Ipp64fc> table(Vex_NALVOR::ToneTableLength(n)), anchors(Vex_NALVOR::ToneAnchorCount(n));
        ASSERT_TRUE(Vex_NALVOR::ChunkedTone(fFreq, n, table.data(), anchors.data()));

        LCd sum = 0, first = 0, second = 0;
        long double fAbs = 0, fAbs1 = 0, fAbs2 = 0;
        for (int t = 0; t < n; ++t) {
            const std::uint64_t nM = static_cast<std::uint64_t>(c.m_nM < 0 ? -c.m_nM : c.m_nM);
            const long double fAngle = (c.m_nM < 0 ? -1 : 1) * nvtest::ExactToneAngle(nM, t, 0.0L);
            const LCd z = LCd(x[t].real(), x[t].imag()) * std::polar(1.0L, fAngle);
            const long double fT = t;
            sum += z;
            first += fT * z;
            second += fT * fT * z;
            fAbs += std::abs(z);
            fAbs1 += fT * std::abs(z);
            fAbs2 += fT * fT * std::abs(z);
        }
        // Each term carries a few units in the last place from the table, the
        // anchor and the products, and a chunk adds 512 terms per lane: 2e-13
        // (about 900 units) of the sum of magnitudes bounds the error.
        const Ipp64fc s = Vex_NALVOR::ToneSum(pX, n, table.data(), anchors.data());
        EXPECT_NEAR(s.re, static_cast<double>(sum.real()), 2e-13 * static_cast<double>(fAbs));
        EXPECT_NEAR(s.im, static_cast<double>(sum.imag()), 2e-13 * static_cast<double>(fAbs));
        double fS1 = 0, fS2 = 0;
        Vex_NALVOR::SlopeSums(pX, n, table.data(), anchors.data(), &fS1, &fS2);
        EXPECT_NEAR(fS1, static_cast<double>(first.imag()), 2e-13 * static_cast<double>(fAbs1));
        EXPECT_NEAR(fS2, static_cast<double>(second.real()), 2e-13 * static_cast<double>(fAbs2));

        std::vector<Ipp64fc> q(static_cast<std::size_t>(n));
        Vex_NALVOR::ToneProduct(pX, n, table.data(), anchors.data(), q.data());
        for (int t = 0; t < n; t += 97) {
            const std::uint64_t nM = static_cast<std::uint64_t>(c.m_nM < 0 ? -c.m_nM : c.m_nM);
            const long double fAngle = (c.m_nM < 0 ? -1 : 1) * nvtest::ExactToneAngle(nM, t, 0.0L);
            const LCd z = LCd(x[t].real(), x[t].imag()) * std::polar(1.0L, fAngle);
            // A few units in the last place of |x|: table, anchor, two products.
            EXPECT_NEAR(q[t].re, static_cast<double>(z.real()), 1e-15 * std::abs(x[t])) << "sample " << t;
            EXPECT_NEAR(q[t].im, static_cast<double>(z.imag()), 1e-15 * std::abs(x[t])) << "sample " << t;
        }
    }
}

TEST(ToneSums, RootsOfUnityFromTheirExactFractions) {
    const struct {
        long long m_nNum, m_nDen;
    } cases[] = {{0, 1}, {1, 4}, {3, 8}, {1, 1LL << 26}, {(1LL << 26) - 1, 1LL << 26}, {123456789, 1LL << 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_nNum << " / " << c.m_nDen);
        const Ipp64fc z = Vex_NALVOR::RootOfUnity(c.m_nNum, c.m_nDen);
        const long double fA = nvtest::kTwoPiLong * static_cast<long double>(c.m_nNum) / c.m_nDen;
        // Within about one unit in the last place of 1 (2.2e-16).
        EXPECT_NEAR(z.re, static_cast<double>(std::cos(fA)), 3e-16);
        EXPECT_NEAR(z.im, static_cast<double>(std::sin(fA)), 3e-16);
    }
}

TEST(ToneSums, NoToneForAFrequencyThatIsNotANumber) {
    Ipp64fc table[2] = {{5, 5}, {5, 5}}, anchors[1] = {{5, 5}};
    for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(Vex_NALVOR::ChunkedTone(f, 2, table, anchors));
        EXPECT_EQ(table[1].re, 5.0); // nothing written
        EXPECT_EQ(anchors[0].im, 5.0);
    }
}

} // namespace
