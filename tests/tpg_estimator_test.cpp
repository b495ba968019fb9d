// EstTimePhaseGain on signals delayed, rotated and scaled by known amounts.
#include "alloc_sweep.h"
#include "circle.h"
#include "nalvor.h"
#include "near.h"
#include "shared_library.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using nvtest::cd;
using nvtest::kPi;
using nvtest::PhaseError;
constexpr double kSentinel = -777.0;
constexpr int kN = 64;

// a delayed circularly by a_fDelay samples, rotated by a_fPhase and scaled by
// a_fGain, built in the frequency domain: bin m (from -N/2 to N/2-1) times
// G * e^(i*phase) * e^(-2*pi*i*m*D/N).
std::vector<Ipp64fc> Delayed(const std::vector<cd>& a_A, double a_fDelay, double a_fPhase, double a_fGain) {
    const int n = static_cast<int>(a_A.size());
    std::vector<cd> bins = nvtest::NaiveDft(a_A, -1);
    for (int k = 0; k < n; ++k) {
        const int m = k < n / 2 ? k : k - n;
        bins[k] *= std::polar(a_fGain, a_fPhase - 2 * kPi * m * a_fDelay / n);
    }
    const std::vector<cd> b = nvtest::NaiveDft(bins, +1);
    std::vector<Ipp64fc> out;
    for (const cd& z : b)
        out.push_back(nvtest::ToIpp(z / static_cast<double>(n)));
    return out;
}

struct Result {
    int m_nStatus;
    double m_fTime, m_fPhase, m_fGain;
};

Result Estimate(const std::vector<Ipp64fc>& a_A, const std::vector<Ipp64fc>& a_B, int a_nPasses) {
    Result r{0, kSentinel, kSentinel, kSentinel};
    r.m_nStatus = EstTimePhaseGain(a_A.data(), a_B.data(), static_cast<int>(a_A.size()), static_cast<int>(a_B.size()),
                                   &r.m_fTime, &r.m_fPhase, &r.m_fGain, a_nPasses);
    return r;
}

class TpgEstimator : public testing::Test {
protected:
    std::vector<cd> m_A = nvtest::WhiteNoise(kN, 64);
    std::vector<Ipp64fc> m_AIpp = nvtest::ToIpp(m_A);
};

TEST_F(TpgEstimator, DelaysPhasesAndGains) {
    const struct {
        double m_fDelay, m_fPhase, m_fGain;
        int m_nPasses;
        double m_fTime, m_fTol; // expected time; tolerance of time and phase
        bool m_bPhase;          // whether the phase is checked
    } cases[] = {
        // On the coarse grid of 1/4 sample: exact without passes, and kept by them.
        {5, 0.7, 1.5, 0, 5, 0, true},
        {2.5, -1.2, 0.5, 0, 2.5, 0, true},
        {-7.75, 3.0, 2.0, 0, -7.75, 0, true},
        {-7.75, 3.0, 2.0, 3, -7.75, 1e-12, true},
        // Off the grid: the nearest quarter, then the passes converge.
        {-10.3, 0.4, 0.8, 0, -10.25, 0, false},
        {-10.3, 0.4, 0.8, 3, -10.3, 1e-9, true},
        // Near +-N/2 the coarse peak counts as +N/2, and the delay is modulo N.
        {31.9, -2.0, 1.0, 0, 32, 0, false},
        {31.9, -2.0, 1.0, 3, 31.9, 1e-9, true},
        {-31.9, 1.3, 1.0, 0, 32, 0, false},
        {-31.9, 1.3, 1.0, 3, 32.1, 1e-9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.m_fDelay << ", " << c.m_nPasses << " passes");
        const std::vector<Ipp64fc> b = Delayed(m_A, c.m_fDelay, c.m_fPhase, c.m_fGain);
        const Result r = Estimate(m_AIpp, b, c.m_nPasses);
        EXPECT_EQ(r.m_nStatus, 0);
        // A tolerance of 0 means exact: the coarse time is a bin times N/M.
        EXPECT_NEAR(r.m_fTime, c.m_fTime, c.m_fTol);
        // Phase: rounding of FFTs of 64 and 256 points, ~1e-14; 1e-12 on the grid.
        if (c.m_bPhase) {
            EXPECT_LE(PhaseError(r.m_fPhase, c.m_fPhase), std::max(c.m_fTol, 1e-12));
        }
        EXPECT_GE(r.m_fPhase, -kPi);
        EXPECT_LT(r.m_fPhase, kPi);
        EXPECT_TRUE(nvtest::RelNear(r.m_fGain, c.m_fGain, 1e-13)) << r.m_fGain; // Parseval, rounded
    }
}

TEST_F(TpgEstimator, IdenticalSignals) {
    const Result r = Estimate(m_AIpp, m_AIpp, 3);
    ASSERT_EQ(r.m_nStatus, 0);
    EXPECT_NEAR(r.m_fTime, 0.0, 1e-12);
    EXPECT_NEAR(r.m_fPhase, 0.0, 1e-12);
    EXPECT_EQ(r.m_fGain, 1.0); // the two energies are the same sum
}

TEST_F(TpgEstimator, OnlyTheCommonPrefixCounts) {
    const std::vector<Ipp64fc> b = Delayed(m_A, -10.3, 0.4, 0.8);
    std::vector<Ipp64fc> bLong = b, aLong = m_AIpp;
    bLong.resize(kN + 36, Ipp64fc{50.0, -50.0});
    aLong.resize(kN + 20, Ipp64fc{-9.0, 3.0});
    const struct {
        const char* m_Name;
        Result m_R;
    } cases[] = {{"second longer", Estimate(m_AIpp, bLong, 3)}, {"first longer", Estimate(aLong, b, 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const Result& r = c.m_R;
        EXPECT_EQ(r.m_nStatus, 0);
        EXPECT_NEAR(r.m_fTime, -10.3, 1e-9);
        EXPECT_LE(PhaseError(r.m_fPhase, 0.4), 1e-9);
        EXPECT_TRUE(nvtest::RelNear(r.m_fGain, 0.8, 1e-13));
    }
}

TEST_F(TpgEstimator, EmptyOrOversizedCommonLengthFailsWritingNothing) {
    const struct {
        int m_nLen1, m_nLen2;
    } cases[] = {{0, 64}, {64, 0}, {-5, 64}, {64, INT_MIN}, {(1 << 24) + 1, INT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lengths " << c.m_nLen1 << ", " << c.m_nLen2);
        double t = kSentinel, p = kSentinel, g = kSentinel;
        EXPECT_EQ(EstTimePhaseGain(m_AIpp.data(), m_AIpp.data(), c.m_nLen1, c.m_nLen2, &t, &p, &g, 3), 1);
        EXPECT_EQ(t, kSentinel);
        EXPECT_EQ(p, kSentinel);
        EXPECT_EQ(g, kSentinel);
    }
    double t = kSentinel, p = kSentinel, g = kSentinel;
    EXPECT_EQ(EstTimePhaseGain(nullptr, m_AIpp.data(), kN, kN, &t, &p, &g, 3), 1);
    EXPECT_EQ(EstTimePhaseGain(m_AIpp.data(), m_AIpp.data(), kN, kN, &t, &p, nullptr, 3), 1);
    EXPECT_EQ(t, kSentinel);
    EXPECT_EQ(p, kSentinel);
}

TEST_F(TpgEstimator, OneSampleGivesNaNTimeAndPhaseButAGain) {
    const std::vector<Ipp64fc> a{{3.0, 4.0}}, b{{6.0, 8.0}};
    const Result r = Estimate(a, b, 3);
    EXPECT_EQ(r.m_nStatus, 0);
    EXPECT_TRUE(std::isnan(r.m_fTime));
    EXPECT_TRUE(std::isnan(r.m_fPhase));
    EXPECT_EQ(r.m_fGain, 2.0); // sqrt(100 / 25)
}

TEST_F(TpgEstimator, AllocationFailureWritesTimeAndPhaseOnlyAtTheEnd) {
    const std::vector<Ipp64fc> b = Delayed(m_A, -10.3, 0.4, 0.8);
    Result r{};
    int nTimePhaseOnly = 0, nLast = 0;
    const int nAllocs = nvtest::SweepAllocFailures([&] { return (r = Estimate(m_AIpp, b, 3)).m_nStatus; },
                                                   [&](int a_nK) {
                                                       EXPECT_EQ(r.m_fGain, kSentinel);
                                                       if (r.m_fTime == kSentinel) {
                                                           EXPECT_EQ(r.m_fPhase, kSentinel);
                                                           return;
                                                       }
                                                       EXPECT_NEAR(r.m_fTime, -10.3, 1e-9);
                                                       EXPECT_LE(PhaseError(r.m_fPhase, 0.4), 1e-9);
                                                       ++nTimePhaseOnly;
                                                       nLast = a_nK;
                                                   });
    // Only the energy buffer comes after time and phase.
    EXPECT_EQ(nTimePhaseOnly, 1);
    EXPECT_EQ(nLast, nAllocs);
}

TEST_F(TpgEstimator, SharedLibraryExport) {
    nvtest::SharedLibrary lib;
    const auto fn =
        lib.Get<int (*)(const Ipp64fc*, const Ipp64fc*, int, int, double*, double*, double*, int)>("EstTimePhaseGain");
    const std::vector<Ipp64fc> b = Delayed(m_A, 2.5, -1.2, 0.5);
    double t = 0, p = 0, g = 0;
    ASSERT_EQ(fn(m_AIpp.data(), b.data(), kN, kN, &t, &p, &g, 3), 0);
    EXPECT_NEAR(t, 2.5, 1e-12);
    EXPECT_LE(PhaseError(p, -1.2), 1e-12);
    EXPECT_TRUE(nvtest::RelNear(g, 0.5, 1e-13));
    EXPECT_EQ(fn(m_AIpp.data(), b.data(), 0, kN, &t, &p, &g, 3), 1);
}

} // namespace
