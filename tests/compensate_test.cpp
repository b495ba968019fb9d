// Compensate: padding needed for a shift, its refusals, in-place use, and
// the round trip with ShiftTimePhaseGain.
#include "alloc_sweep.h"
#include "band_limited.h"
#include "nalvor.h"
#include "near.h"
#include "platform/alloc_fault.h"
#include "shared_library.h"
#include "siglib/interp_coef_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvtest::AllSentinel;
using nvtest::cd;
using nvtest::kSampleSentinel;
using CompensateFn = int (*)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int);
using ShiftFn = int (*)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int*, int*);

class Compensation : public testing::Test {
protected:
    // Status of one call on a_In; a_Out receives the result (sentinels before).
    int Call(const std::vector<Ipp64fc>& a_In, double a_fTime, int a_nPad, std::vector<Ipp64fc>& a_Out,
             double a_fPhase = 0.0, double a_fGain = 1.0) {
        a_Out.assign(a_In.size(), kSampleSentinel);
        return m_Fn(a_In.data(), static_cast<int>(a_In.size()), a_fTime, a_fPhase, a_fGain, a_Out.data(), a_nPad);
    }
    nvtest::SharedLibrary m_Lib;
    CompensateFn m_Fn = m_Lib.Get<CompensateFn>("Compensate");
    ShiftFn m_Shift = m_Lib.Get<ShiftFn>("ShiftTimePhaseGain");
};

TEST_F(Compensation, PaddingMustHoldTheInvalidEdges) {
    struct Case {
        double m_fTime;
        int m_nPad;
        int m_nStatus;
    };
    // Half the padding must reach 12 + floor(t) for t >= 0 and 11 - floor(t)
    // for t < 0.
    const Case cases[] = {
        {0.0, 24, 0},  {0.0, 25, 0},  {0.0, 23, 1}, {1.0, 26, 0}, {1.0, 25, 1},
        {-1.0, 24, 0}, {-1.0, 23, 1}, {5.5, 34, 0}, {5.5, 33, 1}, {-5.5, 34, 0},
        {-5.5, 33, 1}, {0.0, -1, 1},  {0.0, -2, 1}, {0.0, 0, 1},  {0.0, INT_MIN, 1},
    };
    const std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    std::vector<Ipp64fc> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.m_fTime << ", padding " << c.m_nPad);
        EXPECT_EQ(Call(in, c.m_fTime, c.m_nPad, out), c.m_nStatus);
        EXPECT_EQ(AllSentinel(out), c.m_nStatus != 0);
    }
}

// The header's padding rule, which the tool and callers use, is the one the
// library applies: the least half padding it gives passes, one less fails.
TEST_F(Compensation, HeaderPaddingRuleIsTheLibrarys) {
    const double times[] = {0.0, -0.0, 0.25, 0.999, 1.0, 7.5, 20.7, -1e-3, -0.5, -1.0, -1.5, -20.7, 300.25, -300.25};
    const std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    std::vector<Ipp64fc> out;
    for (const double t : times) {
        SCOPED_TRACE(t);
        const long long nHalf = NalvorCompensateHalfPad(t);
        ASSERT_GT(nHalf, 0);
        EXPECT_EQ(Call(in, t, static_cast<int>(2 * nHalf), out), 0);
        EXPECT_EQ(Call(in, t, static_cast<int>(2 * nHalf + 1), out), 0);
        EXPECT_EQ(Call(in, t, static_cast<int>(2 * nHalf - 1), out), 1);
    }
    EXPECT_EQ(NalvorCompensateHalfPad(NAN), -1);
    EXPECT_EQ(NalvorCompensateHalfPad(INFINITY), -1);
    EXPECT_EQ(NalvorCompensateHalfPad(-2147483648.0), -1);
    EXPECT_EQ(NalvorCompensateHalfPad(2147483647.5), 12 + 2147483647LL);
}

TEST_F(Compensation, TinyNegativeTimeFails) {
    // The shift gets a positive time so small that its fraction rounds to 1.
    const std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    std::vector<Ipp64fc> out;
    const struct {
        const char* m_Name;
        double m_fTime;
    } cases[] = {{"-2^-54", -std::ldexp(1.0, -54)},
                 {"-2^-70", -std::ldexp(1.0, -70)},
                 {"smallest negative denormal", -std::numeric_limits<double>::denorm_min()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const double t = c.m_fTime;
        EXPECT_EQ(Call(in, t, 24, out), 1);
        EXPECT_TRUE(AllSentinel(out));
    }
    EXPECT_EQ(Call(in, -std::ldexp(1.0, -53), 24, out), 0);
}

TEST_F(Compensation, ZeroShiftIsRowZeroOfTheTable) {
    // Row 0 departs from a unit impulse by sum |row0[i] - delta(i - 11)|.
    const double* pRow0 = VexSigLib::InterpCoefTable();
    double fDeparture = 0.0;
    for (int i = 0; i < VexSigLib::kInterpTaps; ++i)
        fDeparture += std::fabs(pRow0[i] - (i == 11 ? 1.0 : 0.0));
    std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    std::vector<Ipp64fc> out;
    ASSERT_EQ(Call(in, 0.0, 24, out), 0);
    double fWorst = 0.0;
    for (int m = 0; m < 40; ++m)
        fWorst = std::max(fWorst, std::abs(nvtest::ToC(out[m]) - nvtest::ToC(in[m])));
    EXPECT_GT(fWorst, 0.0); // close to, not exactly, the input
    EXPECT_LE(fWorst, fDeparture * nvtest::BandAmpSum());
}

TEST_F(Compensation, InPlaceEqualsSeparateArrays) {
    const std::vector<Ipp64fc> in = nvtest::BandSamples(60);
    std::vector<Ipp64fc> out;
    ASSERT_EQ(Call(in, -2.6, 40, out, 0.4, 1.7), 0);
    std::vector<Ipp64fc> buf = in;
    ASSERT_EQ(m_Fn(buf.data(), 60, -2.6, 0.4, 1.7, buf.data(), 40), 0);
    for (int m = 0; m < 60; ++m)
        EXPECT_TRUE(nvtest::SameSample(buf[m], out[m])) << "sample " << m;
}

TEST_F(Compensation, UndoesAShift) {
    const int n = 160;
    const std::vector<Ipp64fc> a = nvtest::BandSamples(n);
    struct Case {
        double m_fTime, m_fPhase, m_fGain;
    };
    const Case cases[] = {{0.37, 1.1, 0.6}, {-4.8125, -2.9, 2.5}, {9.999, 0.0, 1.0}, {-0.5, 3.0, 0.01}};
    double fWorst = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.m_fTime);
        std::vector<Ipp64fc> b(n);
        int nHead = 0, nTail = 0;
        EXPECT_EQ(m_Shift(a.data(), n, c.m_fTime, c.m_fPhase, c.m_fGain, b.data(), &nHead, &nTail), 0);
        std::vector<Ipp64fc> back;
        // A failed call leaves sentinels, which the comparison below reports.
        EXPECT_EQ(Call(b, c.m_fTime, 2 * 24, back, c.m_fPhase, c.m_fGain), 0);
        // Valid where the compensating window sees only valid samples of b.
        const int nBack = static_cast<int>(std::ceil(-c.m_fTime));
        const int nLo = nHead + nBack + 11, nHi = n - 1 - nTail - (12 - nBack);
        EXPECT_LT(nLo, nHi);
        for (int m = nLo; m <= nHi; ++m)
            fWorst = std::max(fWorst, std::abs(nvtest::ToC(back[m]) - nvtest::ToC(a[m])));
    }
    // Each tone passes two filters that each err by at most kBandErrPerUnit.
    EXPECT_LE(fWorst, (2.0 + nvtest::kBandErrPerUnit) * nvtest::kBandErrPerUnit * nvtest::BandAmpSum());
    RecordProperty("worst_error", std::to_string(fWorst));
}

TEST_F(Compensation, RefusedArgumentsWriteNothing) {
    std::vector<Ipp64fc> in = nvtest::BandSamples(40), out(40, kSampleSentinel);
    EXPECT_EQ(m_Fn(in.data(), -1, 0.0, 0.0, 1.0, out.data(), 24), 1);
    EXPECT_EQ(m_Fn(in.data(), INT_MAX - 10, 0.0, 0.0, 1.0, out.data(), 24), 1); // n + 2h beyond 32 bits
    EXPECT_EQ(m_Fn(nullptr, 40, 0.0, 0.0, 1.0, out.data(), 24), 1);
    EXPECT_EQ(m_Fn(in.data(), 40, 0.0, 0.0, 1.0, nullptr, 24), 1);
    EXPECT_EQ(m_Fn(in.data(), 40, std::nan(""), 0.0, 1.0, out.data(), 24), 1);
    EXPECT_TRUE(AllSentinel(out));
}

TEST(CompensationAllocation, NegativeSideIsRefusedBeforeAllocating) {
    const std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    std::vector<Ipp64fc> out(40, kSampleSentinel);
    const long long nRequests = nvp::AllocRequestCount();
    EXPECT_EQ(Compensate(in.data(), 40, 0.0, 0.0, 1.0, out.data(), -2), 1);
    EXPECT_EQ(Compensate(in.data(), 40, 0.0, 0.0, 1.0, out.data(), INT_MIN), 1);
    EXPECT_EQ(nvp::AllocRequestCount(), nRequests);
}

TEST(CompensationAllocation, EveryFailureLeavesOutputAndBytesAlone) {
    const std::vector<Ipp64fc> in = nvtest::BandSamples(40);
    std::vector<Ipp64fc> out;
    const int nAllocs = nvtest::SweepAllocFailures(
        [&] {
            out.assign(40, kSampleSentinel);
            return Compensate(in.data(), 40, -1.7, 0.5, 2.0, out.data(), 30);
        },
        [&](int) { EXPECT_TRUE(AllSentinel(out)); });
    EXPECT_GE(nAllocs, 6); // the shifter's matrix, row, two planes and two convolutions
}

} // namespace
