// The polyphase interpolator: row selection, the two paths of Calc, output
// counts, positions of resampled outputs, and its failures.
#include "alloc_sweep.h"
#include "band_limited.h"
#include "near.h"
#include "siglib/interp_coef_table.h"
#include "siglib/polylin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nvtest::cd;
using nvtest::IsSentinel;
using nvtest::kSampleSentinel;
using VexSigLib::CPolylin;
using VexSigLib::InterpCoefTable;

constexpr int kT = 24;
constexpr int kP = 64;

using nvtest::BandAmpSum;
using nvtest::BandSignalAt;
using nvtest::kBandErrPerUnit;

std::vector<Ipp64fc> Sampled(int a_nLength) { return nvtest::BandSamples(a_nLength); }

// Configured and loaded with the shifter's table.
void Load(CPolylin& a_Interp, double a_fRatio, double a_fOffset, bool a_bPad) {
    a_Interp.Configure(a_fRatio, a_fOffset, a_bPad);
    a_Interp.InitCoefMatrix(InterpCoefTable(), kT, kP);
}

// Runs Calc on a_In into a buffer of a_nRoom sentinels; returns the count.
int RunCalc(CPolylin& a_Interp, const std::vector<Ipp64fc>& a_In, int a_nOutMax, int a_nRoom,
            std::vector<Ipp64fc>& a_Out) {
    a_Out.assign(a_nRoom, kSampleSentinel);
    int nOut = -12345;
    a_Interp.Calc(a_Out.data(), a_nOutMax, a_In.data(), static_cast<int>(a_In.size()), &nOut);
    return nOut;
}

TEST(Interpolator, OffsetSelectsTheTableRow) {
    const double* pTab = InterpCoefTable();
    std::vector<double> rowHalf(kT); // halfway between row 63 and row 0 reversed
    for (int i = 0; i < kT; ++i)
        rowHalf[i] = pTab[63 * kT + i] + 0.5 * (pTab[kT - 1 - i] - pTab[63 * kT + i]);
    struct Case {
        double m_fOffset;
        const double* m_pRow;
    };
    const Case cases[] = {{0.0, pTab}, {0.5, pTab + 32 * kT}, {63.5 / 64, rowHalf.data()}};
    // Without padding, an impulse at input 23 gives out[k] = row[23 - k].
    std::vector<Ipp64fc> in(2 * kT - 1, Ipp64fc{0.0, 0.0});
    in[kT - 1] = Ipp64fc{1.0, -2.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.m_fOffset);
        CPolylin p;
        Load(p, 1.0, c.m_fOffset, false);
        std::vector<Ipp64fc> out;
        EXPECT_EQ(RunCalc(p, in, 0, kT + 1, out), kT);
        for (int k = 0; k < kT; ++k) {
            // One nonzero product per output: exact up to one rounding.
            const double fWant = c.m_pRow[kT - 1 - k];
            EXPECT_TRUE(nvtest::AbsNear(out[k].re, fWant, 1e-16)) << "output " << k;
            EXPECT_TRUE(nvtest::AbsNear(out[k].im, -2.0 * fWant, 2e-16)) << "output " << k;
        }
        EXPECT_TRUE(IsSentinel(out[kT]));
    }
}

TEST(Interpolator, BlockAndResamplingPathsAgree) {
    const int n = 16;
    const std::vector<Ipp64fc> in = Sampled(n);
    CPolylin block;
    Load(block, 1.0, 0.3, true);
    CPolylin resample;
    Load(resample, 1.0 + 1e-12, 0.3, true); // not exactly 1: one row per output
    std::vector<Ipp64fc> outBlock, outResample;
    ASSERT_EQ(RunCalc(block, in, n, n, outBlock), n);
    ASSERT_EQ(RunCalc(resample, in, n, n, outResample), n);
    std::vector<cd> a, b;
    for (int k = 0; k < n; ++k) {
        a.push_back(nvtest::ToC(outBlock[k]));
        b.push_back(nvtest::ToC(outResample[k]));
    }
    // Output k of the resampler lies k*1e-12 samples earlier; the signal
    // changes by at most 2*pi*0.385*3.1 per sample, so by < 2e-10 over 16.
    EXPECT_TRUE(nvtest::ComplexArraysNear(a, b, 2e-10));
}

TEST(Interpolator, ResampledOutputsLieAtOffsetPlusKOverRatio) {
    const int n = 64;
    const std::vector<Ipp64fc> in = Sampled(n);
    struct Case {
        double m_fRatio, m_fOffset;
        int m_nCount; // outputs at m_fOffset + k / ratio < n
    };
    const Case cases[] = {{2.0, 0.0, 2 * n}, {0.5, 0.0, n / 2}, {3.0, 0.25, 3 * n}, {0.7, 0.6, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.m_fRatio << ", offset " << c.m_fOffset);
        CPolylin p;
        Load(p, c.m_fRatio, c.m_fOffset, true);
        std::vector<Ipp64fc> out;
        // Every expected count leaves room in out, so the checks below stay
        // inside it whatever Calc returned.
        EXPECT_EQ(RunCalc(p, in, 4 * n, 4 * n, out), c.m_nCount);
        EXPECT_TRUE(IsSentinel(out[c.m_nCount]));
        for (int k = 0; k < c.m_nCount; ++k) {
            const double fPos = c.m_fOffset + k / c.m_fRatio;
            if (fPos < 11 || fPos > n - 13) // windows reaching into the padding
                continue;
            EXPECT_LE(std::abs(nvtest::ToC(out[k]) - BandSignalAt(fPos)), kBandErrPerUnit * BandAmpSum())
                << "output " << k;
        }
    }
}

TEST(Interpolator, OutputCounts) {
    struct Case {
        double m_fRatio;
        bool m_bPad;
        int m_nIn, m_nOutMax, m_nCount;
    };
    const Case cases[] = {
        {1.0, true, 10, 10, 10},  // the shifter's case
        {1.0, true, 10, 0, 10},   // 0: everything the input gives
        {1.0, false, 30, 0, 7},   // 30 - 24 + 1 windows
        {1.0, true, 10, 50, 10},  // more room than outputs
        {1.0, false, 30, 3, 3},   // limited by a_nOutMax
        {2.0, true, 10, 100, 20}, // two per input
        {0.5, true, 10, 100, 5},  // one per two inputs
        {0.5, true, 11, 100, 6},  // ceil(11 / 2)
        {2.0, true, 10, 0, 0},    // the resampler needs room
        {1.0, false, 10, 0, -13}, // fewer inputs than taps: nothing written
        {2.0, false, 10, 100, 0}, //   the resampler reports 0
        {1.0, true, 0, 0, 0},     // empty input
        {2.0, true, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.m_fRatio << (c.m_bPad ? ", padded" : ", unpadded") << ", "
                                        << c.m_nIn << " in, room for " << c.m_nOutMax);
        CPolylin p;
        Load(p, c.m_fRatio, 0.0, c.m_bPad);
        std::vector<Ipp64fc> out;
        const int nRoom = 110;
        EXPECT_EQ(RunCalc(p, Sampled(c.m_nIn), c.m_nOutMax, nRoom, out), c.m_nCount);
        const int nWritten = c.m_nCount > 0 ? c.m_nCount : 0;
        for (int k = 0; k < nRoom; ++k)
            EXPECT_EQ(IsSentinel(out[k]), k >= nWritten) << "output " << k;
    }
}

TEST(Interpolator, FailuresInTheirOrderWriteNothing) {
    const std::vector<Ipp64fc> in = Sampled(30);
    std::vector<Ipp64fc> out(30, kSampleSentinel);
    int nOut = -1;
    CPolylin p;
    // The table is tested first, then the configuration.
    EXPECT_THROW_MSG(p.Calc(out.data(), 30, in.data(), 30, &nOut), std::runtime_error,
                     "CPolylin::Calc: CoefMatrix not set yet. Use InitCoefMatrix");
    p.InitCoefMatrix(InterpCoefTable(), kT, kP);
    EXPECT_THROW_MSG(p.Calc(out.data(), 30, in.data(), 30, &nOut), std::runtime_error,
                     "CPolylin::Calc: Configure not yet called");
    p.Configure(0.0, 0.5, true); // ratio 0 counts as not configured
    EXPECT_THROW(p.Calc(out.data(), 30, in.data(), 30, &nOut), std::runtime_error);
    p.Configure(-1.0, 0.5, true); // would walk out of the table
    EXPECT_THROW(p.Calc(out.data(), 30, in.data(), 30, &nOut), std::out_of_range);
    EXPECT_EQ(nOut, -1);
    for (const Ipp64fc& z : out)
        EXPECT_TRUE(IsSentinel(z));
}

TEST(Interpolator, UnusableTablesLeaveNothingLoaded) {
    const std::vector<Ipp64fc> in = Sampled(30);
    std::vector<Ipp64fc> out(30, kSampleSentinel);
    int nOut = -1;
    struct Case {
        const double* m_pCoef;
        int m_nTaps, m_nPhases;
    };
    const Case cases[] = {{nullptr, kT, kP}, {InterpCoefTable(), 0, kP}, {InterpCoefTable(), kT, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.m_pCoef ? "table, " : "no table, ") << c.m_nTaps << " taps, "
                                        << c.m_nPhases << " phases");
        CPolylin p;
        Load(p, 1.0, 0.0, true);
        p.InitCoefMatrix(c.m_pCoef, c.m_nTaps, c.m_nPhases); // replaces the good table
        EXPECT_THROW_MSG(p.Calc(out.data(), 30, in.data(), 30, &nOut), std::runtime_error,
                         "CPolylin::Calc: CoefMatrix not set yet. Use InitCoefMatrix");
        EXPECT_EQ(p.m_CoefMatrix.m_pData, nullptr);
    }
    // One tap with padding: nothing to pad before the input, which passes
    // unchanged.
    const double one = 1.0;
    CPolylin p;
    p.Configure(1.0, 0.0, true);
    p.InitCoefMatrix(&one, 1, 1);
    p.Calc(out.data(), 30, in.data(), 30, &nOut);
    ASSERT_EQ(nOut, 30);
    for (int k = 0; k < 30; ++k)
        EXPECT_TRUE(nvtest::SameSample(out[k], in[k])) << "output " << k;
}

TEST(Interpolator, RefusedOffsetKeepsTheRatioOnly) {
    const double bad[] = {-0.1, 1.0, std::nan(""), std::numeric_limits<double>::infinity()};
    for (double fOffset : bad) {
        SCOPED_TRACE(testing::Message() << "offset " << fOffset);
        CPolylin p;
        p.Configure(1.0, 0.5, true);
        EXPECT_THROW_MSG(p.Configure(2.0, fOffset, false), std::out_of_range,
                         "CPolylin::Configure: a_fOffset out of range, must be 0<=a_fOffset<1");
        EXPECT_EQ(p.m_fRatio, 2.0);
        EXPECT_EQ(p.m_fOffset, 0.5);
        EXPECT_TRUE(p.m_bZeroPad);
    }
    // The next Calc resamples by 2 from offset 0.5 with padding: outputs at
    // 0.5, 1, ..., n - 0.5.
    CPolylin p;
    Load(p, 1.0, 0.5, true);
    EXPECT_THROW(p.Configure(2.0, 1.5, false), std::out_of_range);
    std::vector<Ipp64fc> out;
    EXPECT_EQ(RunCalc(p, Sampled(10), 100, 100, out), 19);
}

TEST(Interpolator, AllocationFailureLeavesNothingHeld) {
    const std::vector<Ipp64fc> in = Sampled(40);
    const double ratios[] = {1.0, 2.0}; // the block path: a row and four vectors of a piece
    for (double fRatio : ratios) {
        SCOPED_TRACE(testing::Message() << "ratio " << fRatio);
        CPolylin p;
        Load(p, fRatio, 0.25, true);
        int nOut = -1;
        // Status 1 when Calc threw, so that the sweep tells a thrown failure
        // from a call that went through.
        const int nAllocs = nvtest::SweepAllocFailures(
            [&] {
                std::vector<Ipp64fc> out(80, kSampleSentinel);
                nOut = -1;
                try {
                    p.Calc(out.data(), 80, in.data(), 40, &nOut);
                } catch (const std::bad_alloc&) {
                    return 1;
                }
                return 0;
            },
            [&](int) { EXPECT_EQ(nOut, -1); });
        EXPECT_EQ(nOut, fRatio == 1.0 ? 40 : 80);
        EXPECT_GE(nAllocs, fRatio == 1.0 ? 5 : 2); // every allocation was failed once
    }
}

} // namespace
