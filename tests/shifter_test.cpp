// ShiftTimePhaseGain: the split of the time, the invalid counts, accuracy on
// band-limited signals, and every way it fails.
#include "alloc_sweep.h"
#include "band_limited.h"
#include "nalvor.h"
#include "near.h"
#include "shared_library.h"
#include "siglib/interp_coef_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvtest::cd;
using nvtest::IsSentinel;
using nvtest::kSampleSentinel;
using ShiftFn = int (*)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int*, int*);

constexpr int kT = 24;
constexpr int kNoCount = -99;

// One call on a copy of a_In into a_nRoom >= n sentinels.
struct CShift {
    int m_nStatus;
    std::vector<Ipp64fc> m_Out;
    int m_nHead = kNoCount, m_nTail = kNoCount;
};
CShift Shift(ShiftFn a_Fn, const std::vector<Ipp64fc>& a_In, double a_fTime, double a_fPhase = 0.0,
             double a_fGain = 1.0, int a_nRoom = -1) {
    CShift r;
    const int n = static_cast<int>(a_In.size());
    r.m_Out.assign(a_nRoom < 0 ? n : a_nRoom, kSampleSentinel);
    const Ipp64fc dummy{0.0, 0.0}; // buffers are never null, also for n = 0
    const Ipp64fc* pIn = n > 0 ? a_In.data() : &dummy;
    r.m_nStatus = a_Fn(pIn, n, a_fTime, a_fPhase, a_fGain, r.m_Out.data(), &r.m_nHead, &r.m_nTail);
    return r;
}

bool NothingWritten(const CShift& a_R) {
    for (const Ipp64fc& z : a_R.m_Out)
        if (!IsSentinel(z))
            return false;
    return a_R.m_nHead == kNoCount && a_R.m_nTail == kNoCount;
}

class Shifter : public testing::Test {
protected:
    nvtest::SharedLibrary m_Lib;
    ShiftFn m_Fn = m_Lib.Get<ShiftFn>("ShiftTimePhaseGain");
};

TEST_F(Shifter, WholePartAndFractionSelectMoveAndRow) {
    struct Case {
        double m_fTime;
        int m_nWhole; // ceil(t)
        int m_nRow;   // fraction ceil(t) - t in 64ths: the table row used
    };
    const Case cases[] = {{2.25, 3, 48},  {2.0, 2, 0},   {0.25, 1, 48},  {0.0, 0, 0},
                          {-0.25, 0, 16}, {-2.0, -2, 0}, {-2.25, -2, 16}};
    // An impulse at j gives out[m] = w * row[j - m + c + 11], w the phase
    // and gain factor: one product per sample, exact up to one rounding.
    const int n = 60, j = 30;
    const double fPhase = 0.7, fGain = 1.5;
    const cd w = std::polar(fGain, fPhase);
    std::vector<Ipp64fc> in(n, Ipp64fc{0.0, 0.0});
    in[j] = Ipp64fc{1.0, 0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.m_fTime);
        const CShift r = Shift(m_Fn, in, c.m_fTime, fPhase, fGain);
        EXPECT_EQ(r.m_nStatus, 0);
        EXPECT_EQ(r.m_nHead, c.m_nWhole + 11);
        EXPECT_EQ(r.m_nTail, 12 - c.m_nWhole);
        const double* pRow = VexSigLib::InterpCoefTable() + c.m_nRow * kT;
        for (int m = 0; m < n; ++m) {
            const int i = j - m + c.m_nWhole + 11;
            const cd want = i >= 0 && i < kT ? pRow[i] * w : 0.0;
            EXPECT_LE(std::abs(nvtest::ToC(r.m_Out[m]) - want), 4e-16) << "sample " << m;
        }
    }
}

TEST_F(Shifter, InvalidCountsAndWholeShiftsBeyondTheLength) {
    struct Case {
        int m_nLength;
        double m_fTime;
        int m_nHead, m_nTail;
    };
    const Case cases[] = {
        {30, 0.0, 11, 12},   {30, 0.25, 12, 11}, {30, -0.25, 11, 12},     {30, 3.0, 14, 9}, {30, -3.0, 8, 15},
        {30, 20.0, 31, 0},   {30, -20.0, 0, 32}, {5, 5.0, 16, 7},         {5, -5.0, 6, 17}, {5, 7.5, 19, 4},
        {5, -300.0, 0, 312}, {0, 0.0, 11, 12},   {0, 1e9, 1000000011, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.m_nLength << ", time " << c.m_fTime);
        // Two samples of room beyond the length show that nothing is
        // written outside it, even when the whole part exceeds it.
        const CShift r = Shift(m_Fn, nvtest::BandSamples(c.m_nLength), c.m_fTime, 0.3, 2.0, c.m_nLength + 2);
        EXPECT_EQ(r.m_nStatus, 0);
        EXPECT_EQ(r.m_nHead, c.m_nHead);
        EXPECT_EQ(r.m_nTail, c.m_nTail);
        EXPECT_TRUE(IsSentinel(r.m_Out[c.m_nLength]) && IsSentinel(r.m_Out[c.m_nLength + 1]));
        if (std::fabs(c.m_fTime) < c.m_nLength)
            continue;
        for (int m = 0; m < c.m_nLength; ++m) // moved out entirely
            EXPECT_TRUE(nvtest::SameSample(r.m_Out[m], Ipp64fc{0.0, 0.0})) << "sample " << m;
    }
}

TEST_F(Shifter, MatchesTheShiftedSignalOverTheValidSamples) {
    const int n = 200;
    const std::vector<Ipp64fc> in = nvtest::BandSamples(n);
    const double times[] = {0.0, 0.25, -0.25, 0.5, 1.0 / 128, -1.0 / 128, 2.7, -3.3, 7.123456, -11.99, 0.999};
    const double fPhase = -2.1, fGain = 0.8;
    double fWorst = 0.0;
    for (double t : times) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        const CShift r = Shift(m_Fn, in, t, fPhase, fGain);
        EXPECT_EQ(r.m_nStatus, 0);
        if (r.m_nStatus != 0)
            continue; // its counts are unset: there is no valid range to compare
        for (int m = r.m_nHead; m <= n - 1 - r.m_nTail; ++m) {
            const cd want = std::polar(fGain, fPhase) * nvtest::BandSignalAt(m - t);
            fWorst = std::max(fWorst, std::abs(nvtest::ToC(r.m_Out[m]) - want));
        }
    }
    // Measured: 2.1e-4 against a peak of 0.8 * 3.1 (-81 dB); the bound is 2.1e-3.
    EXPECT_LE(fWorst, fGain * nvtest::kBandErrPerUnit * nvtest::BandAmpSum());
    RecordProperty("worst_error", std::to_string(fWorst));
}

TEST_F(Shifter, InPlaceEqualsSeparateArrays) {
    const std::vector<Ipp64fc> in = nvtest::BandSamples(50);
    for (double t : {0.4, -6.75}) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        const CShift r = Shift(m_Fn, in, t, 1.0, 3.0);
        std::vector<Ipp64fc> buf = in;
        int nHead = 0, nTail = 0;
        EXPECT_EQ(r.m_nStatus, 0);
        EXPECT_EQ(m_Fn(buf.data(), 50, t, 1.0, 3.0, buf.data(), &nHead, &nTail), 0);
        EXPECT_EQ(nHead, r.m_nHead);
        EXPECT_EQ(nTail, r.m_nTail);
        for (int m = 0; m < 50; ++m)
            EXPECT_TRUE(nvtest::SameSample(buf[m], r.m_Out[m])) << "sample " << m;
    }
}

TEST_F(Shifter, RefusedArgumentsWriteNothing) {
    const std::vector<Ipp64fc> in = nvtest::BandSamples(30);
    const double inf = std::numeric_limits<double>::infinity();
    const double times[] = {
        std::ldexp(1.0, -54),
        std::ldexp(1.0, -60),
        std::numeric_limits<double>::denorm_min(), // f rounds to 1
        std::nan(""),
        inf,
        -inf, // not finite
        2147483648.0,
        -2147483649.0,
        1e300, // ceil beyond int
        2147483637.0,
        -2147483636.0, // ceil fits, but max(c + 11, 0) or max(12 - c, 0) does not
    };
    for (double t : times) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        const CShift r = Shift(m_Fn, in, t);
        EXPECT_EQ(r.m_nStatus, 1);
        EXPECT_TRUE(NothingWritten(r));
    }
    // Just inside those limits the call works.
    EXPECT_EQ(Shift(m_Fn, in, std::ldexp(1.0, -53)).m_nStatus, 0);
    EXPECT_EQ(Shift(m_Fn, in, 2147483636.0).m_nHead, INT_MAX);
    EXPECT_EQ(Shift(m_Fn, in, -2147483635.0).m_nTail, INT_MAX);

    std::vector<Ipp64fc> out(30, kSampleSentinel);
    int nHead = kNoCount, nTail = kNoCount;
    EXPECT_EQ(m_Fn(in.data(), -1, 0.0, 0.0, 1.0, out.data(), &nHead, &nTail), 1);
    EXPECT_EQ(m_Fn(nullptr, 30, 0.0, 0.0, 1.0, out.data(), &nHead, &nTail), 1);
    EXPECT_EQ(m_Fn(in.data(), 30, 0.0, 0.0, 1.0, nullptr, &nHead, &nTail), 1);
    EXPECT_EQ(m_Fn(in.data(), 30, 0.0, 0.0, 1.0, out.data(), nullptr, &nTail), 1);
    EXPECT_EQ(m_Fn(in.data(), 30, 0.0, 0.0, 1.0, out.data(), &nHead, nullptr), 1);
    EXPECT_EQ(nHead, kNoCount);
    EXPECT_EQ(nTail, kNoCount);
    for (const Ipp64fc& z : out)
        EXPECT_TRUE(IsSentinel(z));
}

TEST(ShifterAllocation, EveryFailureLeavesOutputsAndBytesAlone) {
    const std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    CShift r;
    const int nAllocs = nvtest::SweepAllocFailures(
        [&] {
            r = Shift(&ShiftTimePhaseGain, in, 1.3, 0.2, 0.9);
            return r.m_nStatus;
        },
        [&](int) { EXPECT_TRUE(NothingWritten(r)); });
    EXPECT_GE(nAllocs, 6); // matrix, row, two planes and two convolutions of a piece
}

} // namespace
