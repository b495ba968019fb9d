// The arguments every export refuses, as the public header lists them: each
// gives status 1 and leaves the outputs it must leave. Buffers are 64 samples
// however long a call declares them, so a refusal of a huge length must come
// before any sample is touched (the sanitizer builds would report a read).
#include "emulation.h"
#include "export_calls.h"
#include "nalvor.h"
#include "siglib/alloc_counters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvtest::CallOutputs;

constexpr int kN = 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kLongest = NALVOR_MAX_ESTIMATE_LENGTH;              // longest estimate
constexpr int kLongestShift = NALVOR_MAX_SHIFT_LENGTH;            // longest signal of the shifter
constexpr int kLongestCompensate = NALVOR_MAX_COMPENSATE_LENGTH;  // longest padded signal of Compensate
constexpr int kLongestTone = NALVOR_MAX_TONE_LENGTH;              // longest tone estimate
constexpr int kLongestInPlace = NALVOR_MAX_IN_PLACE_SHIFT_LENGTH; // longest shift in place
const double kTiny = std::ldexp(1.0, -60);                        // its fraction rounds to 1
constexpr double kTwoPi = 6.283185307179586;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NALVOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NALVOR_TEST_SANITIZED 1
#endif
#endif

struct Refusal {
    std::string m_Name;
    std::function<int(CallOutputs&)> m_Call;
    bool m_bRefsWritten; // Calibrate and Measure: the reference estimate ran
};

class ExportLimits : public testing::Test {
protected:
    ExportLimits() : m_Signal(kN), m_Dst(kN, Ipp64fc{-5.0, -5.0}) {
        const std::vector<nvtest::cd> x = nvtest::WhiteNoise(kN, 3);
        for (int i = 0; i < kN; ++i)
            m_Signal[i] = Ipp64fc{x[i].real(), x[i].imag()};
    }
    const Ipp64fc* S() const { return m_Signal.data(); }

    // Calibrate or Measure with the six outputs in o, some of them null.
    static int TwoPart(bool a_bMeasure, const Ipp64fc* a_p1, const Ipp64fc* a_p2, int a_nL1, int a_nL2, int a_nR1,
                       int a_nR2, int a_nGap, CallOutputs& o, int a_nNull = -1) {
        double* d[6];
        for (int i = 0; i < 6; ++i)
            d[i] = i == a_nNull ? nullptr : &o.m_Scalars[i];
        if (a_bMeasure)
            return Measure(a_p1, a_p2, a_nL1, a_nL2, a_nR1, a_nR2, a_nGap, 0.5, 0.25, 2.0, d[0], d[1], d[2], d[3], d[4],
                           d[5]);
        return Calibrate(a_p1, a_p2, a_nL1, a_nL2, a_nR1, a_nR2, a_nGap, d[0], d[1], d[2], d[3], d[4], d[5]);
    }

    std::vector<Refusal> TwoPartRefusals(bool a_bMeasure) const {
        const Ipp64fc* s = S();
        const bool m = a_bMeasure;
        std::vector<Refusal> r;
        auto add = [&](const std::string& a_Name, int a_nL, int a_nR1, int a_nR2, int a_nGap, bool a_bRefs) {
            r.push_back({a_Name, [=](CallOutputs& o) { return TwoPart(m, s, s, a_nL, a_nL, a_nR1, a_nR2, a_nGap, o); },
                         a_bRefs});
        };
        add("no reference part", kN, 0, 16, 8, false);
        add("reference part beyond the captures", kN, kN + 1, kN + 1, 0, false);
        add("reference estimate too long", INT_MAX, kLongest + 1, kLongest + 1, 0, false);
        add("measurement part before its buffer", kN, 16, 16, -17, true);
        add("no measurement sample", kN, 16, 16, kN - 16, true);
        add("measurement part beyond its buffer", kN, 16, 16, kN, true);
        add("measurement start beyond 32 bits", kN, 16, 16, INT_MAX, true);
        add("measurement estimate too long", INT_MAX, 16, 16, 0, true);
        add("measurement part one past the longest", 16 + 8 + kLongest + 1, 16, 16, 8, true);
        r.push_back(
            {"null signal", [=](CallOutputs& o) { return TwoPart(m, s, nullptr, kN, kN, 16, 16, 8, o); }, false});
        for (int i = 0; i < 6; ++i)
            r.push_back({"null output " + std::to_string(i),
                         [=](CallOutputs& o) { return TwoPart(m, s, s, kN, kN, 16, 16, 8, o, i); }, false});
        return r;
    }

    std::vector<Ipp64fc> m_Signal, m_Dst;
    int m_nHead = -1, m_nTail = -1;
};

TEST_F(ExportLimits, CalibrateAndMeasureRefuseLayoutsOutsideTheCaptures) {
    for (bool bMeasure : {false, true})
        for (const Refusal& r : TwoPartRefusals(bMeasure)) {
            SCOPED_TRACE((bMeasure ? "Measure: " : "Calibrate: ") + r.m_Name);
            CallOutputs o(0);
            const int nBefore = VexSigLib::g_nBytesInUse;
            EXPECT_EQ(r.m_Call(o), 1);
            EXPECT_EQ(VexSigLib::g_nBytesInUse, nBefore);
            for (int i = 0; i < 6; ++i) {
                // Differences never; the reference estimate when it ran.
                const bool bWritten = o.m_Scalars[i] != CallOutputs::kSentinel;
                EXPECT_EQ(bWritten, r.m_bRefsWritten && i >= 3) << "output " << i;
            }
        }
}

TEST_F(ExportLimits, EstimatorsRefuseLengthsOutsideTheirRangeAndNullPointers) {
    const Ipp64fc* s = S();
    const std::vector<Refusal> refusals = {
        {"EstTimePhaseGain n = 0",
         [=](CallOutputs& o) {
             double* d = o.m_Scalars;
             return EstTimePhaseGain(s, s, 0, kN, d, d + 1, d + 2, 3);
         },
         false},
        {"EstTimePhaseGain n < 0",
         [=](CallOutputs& o) {
             double* d = o.m_Scalars;
             return EstTimePhaseGain(s, s, kN, INT_MIN, d, d + 1, d + 2, 3);
         },
         false},
        {"EstTimePhaseGain n one past the longest",
         [=](CallOutputs& o) {
             double* d = o.m_Scalars;
             return EstTimePhaseGain(s, s, kLongest + 1, INT_MAX, d, d + 1, d + 2, 3);
         },
         false},
        {"EstTimePhaseGain null",
         [=](CallOutputs& o) {
             double* d = o.m_Scalars;
             return EstTimePhaseGain(s, s, kN, kN, d, nullptr, d + 2, 3);
         },
         false},
        {"Estimate_ml_freq n = 0",
         [=](CallOutputs& o) { return Estimate_ml_freq(s, 0, 3, o.m_Scalars, o.m_Scalars + 1); }, false},
        {"Estimate_ml_freq n one past the longest",
         [=](CallOutputs& o) { return Estimate_ml_freq(s, kLongestTone + 1, 3, o.m_Scalars, o.m_Scalars + 1); }, false},
        {"Estimate_ml_freq 4n wraps to 0",
         [=](CallOutputs& o) { return Estimate_ml_freq(s, 0x40000000, 3, o.m_Scalars, o.m_Scalars + 1); }, false},
        {"Estimate_ml_freq null",
         [=](CallOutputs& o) { return Estimate_ml_freq(nullptr, kN, 3, o.m_Scalars, o.m_Scalars + 1); }, false},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.m_Name);
        CallOutputs o(0);
        EXPECT_EQ(r.m_Call(o), 1);
        EXPECT_TRUE(nvtest::SameOutputs(o, CallOutputs(0)));
    }
}

TEST_F(ExportLimits, ShifterAndCompensateRefuseLengthsTimesAndPaddingsOutsideTheirRange) {
    const Ipp64fc* s = S();
    struct Case {
        const char* m_Name;
        int m_nLength;
        double m_fTime;
        int m_nPad; // for Compensate
    };
    const Case cases[] = {
        {"negative length", -1, 0.5, 40},
        {"length one past the shifter's", kLongestShift + 1, 0.5, 0},
        {"length beyond the largest vector", 134217682, 0.5, 0},
        {"NaN time", kN, kNaN, 40},
        {"infinite time", kN, kInf, 40},
        {"negative infinite time", kN, -kInf, 40},
        {"ceiling beyond 32 bits", kN, 2147483648.5, 40},
        {"ceiling below 32 bits", kN, -2147483649.0, 40},
        {"invalid count beyond 32 bits", kN, 2147483640.0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        CallOutputs o(static_cast<std::size_t>(kN));
        EXPECT_EQ(ShiftTimePhaseGain(s, c.m_nLength, c.m_fTime, 0.3, 1.5, o.m_Samples.data(), o.m_Ints, o.m_Ints + 1),
                  1);
        EXPECT_EQ(Compensate(s, c.m_nLength, -c.m_fTime, 0.3, 1.5, o.m_Samples.data(), c.m_nPad), 1);
        EXPECT_TRUE(nvtest::SameOutputs(o, CallOutputs(static_cast<std::size_t>(kN))));
    }
    // Compensate alone: paddings that are negative, too narrow or whose padded
    // length passes the shifter's limit; a tiny negative time; null pointers.
    const struct {
        int m_nLength, m_nPad;
        double m_fTime;
    } pads[] = {{kN, -2, 0.0},
                {kN, INT_MIN, 0.0},
                {kN, 23, 0.0},
                {kN, INT_MAX, 0.0},
                {kLongestCompensate - 23, 24, 0.0},
                {kLongestCompensate - 23, 25, 0.0},
                {kN, 40, -kTiny}};
    for (const auto& p : pads) {
        SCOPED_TRACE(testing::Message() << "length " << p.m_nLength << ", padding " << p.m_nPad << ", time "
                                        << p.m_fTime);
        EXPECT_EQ(Compensate(s, p.m_nLength, p.m_fTime, 0.0, 1.0, m_Dst.data(), p.m_nPad), 1);
    }
    EXPECT_EQ(ShiftTimePhaseGain(s, kN, kTiny, 0.0, 1.0, m_Dst.data(), &m_nHead, &m_nTail), 1);
    EXPECT_EQ(ShiftTimePhaseGain(s, kN, 0.0, 0.0, 1.0, m_Dst.data(), nullptr, &m_nTail), 1);
    EXPECT_EQ(Compensate(nullptr, kN, 0.0, 0.0, 1.0, m_Dst.data(), 40), 1);
    EXPECT_EQ(Compensate(s, kN, 0.0, 0.0, 1.0, nullptr, 40), 1);
    for (const Ipp64fc& z : m_Dst)
        EXPECT_TRUE(z.re == -5.0 && z.im == -5.0);
    EXPECT_EQ(m_nHead, -1);
    EXPECT_EQ(m_nTail, -1);
}

TEST_F(ExportLimits, DocumentedResultsAtTheEdgesStayInside) {
    // One common sample with passes: NaN time and phase, the gain, status 0.
    const Ipp64fc a{2.0, 0.0}, b{0.0, 3.0};
    double t = 0, p = 0, g = 0;
    EXPECT_EQ(EstTimePhaseGain(&a, &b, 1, 5, &t, &p, &g, 3), 0);
    EXPECT_TRUE(std::isnan(t) && std::isnan(p));
    EXPECT_EQ(g, 1.5);
    // An all-zero signal: NaN frequency after a pass, status 0.
    const std::vector<Ipp64fc> zeros(kN, Ipp64fc{0.0, 0.0});
    double f = 0;
    EXPECT_EQ(Estimate_ml_freq(zeros.data(), kN, 1, &f, &p), 0);
    EXPECT_TRUE(std::isnan(f));
    // An empty signal with time 0 is shifted: nothing written, counts 11, 12.
    EXPECT_EQ(ShiftTimePhaseGain(S(), 0, 0.0, 0.0, 1.0, m_Dst.data(), &m_nHead, &m_nTail), 0);
    EXPECT_EQ(m_nHead, 11);
    EXPECT_EQ(m_nTail, 12);
    EXPECT_EQ(m_Dst[0].re, -5.0);
    // The longest shift (a whole part of n) and the shortest padding pass.
    EXPECT_EQ(ShiftTimePhaseGain(S(), kN, kN, 0.0, 1.0, m_Dst.data(), &m_nHead, &m_nTail), 0);
    EXPECT_EQ(m_Dst[kN - 1].re, 0.0);
    EXPECT_EQ(Compensate(S(), kN, 0.0, 0.0, 1.0, m_Dst.data(), 24), 0);
}

// Why the calls at the longest inputs cannot run in this build, or nullptr.
// Each holds about 2 GiB of counted vectors and up to 3.5 GB in all.
const char* WhyNoLongestCalls() {
    if (sizeof(void*) < 8)
        return "32-bit build: its address space cannot hold the 2 GiB of vectors a longest call needs";
    if (nvtest::Emulated())
        return "emulated: calls of 2 GiB take many minutes under qemu; the native run makes them";
#if defined(NALVOR_TEST_SANITIZED)
    return "sanitizer build: calls of 2 GiB take minutes under the sanitizer's allocator and shadow memory";
#else
    const char* pPreload = std::getenv("LD_PRELOAD");
    if (pPreload != nullptr && std::strstr(pPreload, "vgpreload") != nullptr)
        return "valgrind: calls of 2 GiB take far too long under memcheck";
    return nullptr;
#endif
}

using cd = std::complex<double>;

Ipp64fc Sample(cd a_z) { return Ipp64fc{a_z.real(), a_z.imag()}; }

cd Value(const Ipp64fc& a_z) { return cd(a_z.re, a_z.im); }

// Zeros with one sample a_z at a_nAt.
void Impulse(Ipp64fc* a_p, int a_nLength, int a_nAt, cd a_z) {
    std::fill(a_p, a_p + a_nLength, Ipp64fc{0.0, 0.0});
    a_p[a_nAt] = Sample(a_z);
}

struct LongestCall {
    const char* m_Name;
    std::function<void(Ipp64fc*)> m_Run; // makes the call and checks it
};

// The longest input of each export, on a buffer large enough for all of
// them. Impulses make the answers exact: the cross spectrum of two of them
// is a pure complex exponential, so only rounding over 2^23 bins remains
// (1e-6 allows for it many times over); the shifter's whole-sample row
// passes an impulse within 2.4e-6 (its centre tap, 0.99999762).
std::vector<LongestCall> LongestCalls() {
    const cd kPath = std::polar(0.5, 0.25);
    return {
        {"EstTimePhaseGain",
         [=](Ipp64fc* p) {
             Impulse(p, kLongest, 0, 1.0);
             Impulse(p + kLongest, kLongest, 3, kPath);
             double t = 0, ph = 0, g = 0;
             ASSERT_EQ(EstTimePhaseGain(p, p + kLongest, kLongest, kLongest, &t, &ph, &g, 3), 0);
             EXPECT_NEAR(t, 3.0, 1e-6);
             EXPECT_NEAR(ph, 0.25, 1e-6);
             EXPECT_NEAR(g, 0.5, 1e-12);
         }},
        {"Estimate_ml_freq",
         [=](Ipp64fc* p) {
             for (int t = 0; t < kLongestTone; ++t)
                 p[t] = Sample(std::polar(1.0, kTwoPi * std::fmod(0.1 * t, 1.0) + 0.3));
             double f = 0, ph = 0;
             ASSERT_EQ(Estimate_ml_freq(p, kLongestTone, 3, &f, &ph), 0);
             EXPECT_NEAR(f, 0.1, 1e-12);
             EXPECT_NEAR(ph, 0.3, 1e-6);
         }},
        {"Calibrate, reference part at the longest",
         [=](Ipp64fc* p) {
             // Capture 1 at p, capture 2 after it; measurement parts of 64
             // samples right after the reference parts.
             const int nLen = kLongest + 64;
             Ipp64fc* p2 = p + nLen;
             Impulse(p, nLen, 0, 1.0);
             p[kLongest] = Sample(1.0);
             Impulse(p2, nLen, 3, kPath);
             p2[kLongest + 5] = Sample(2.0);
             double d[6] = {0, 0, 0, 0, 0, 0};
             ASSERT_EQ(Calibrate(p, p2, nLen, nLen, kLongest, kLongest, 0, d, d + 1, d + 2, d + 3, d + 4, d + 5), 0);
             EXPECT_NEAR(d[3], 3.0, 1e-6);
             EXPECT_NEAR(d[4], 0.25, 1e-6);
             EXPECT_NEAR(d[5], 0.5, 1e-12);
             EXPECT_NEAR(d[0], 2.0, 1e-6);
             EXPECT_NEAR(d[1], -0.25, 1e-6);
             EXPECT_NEAR(d[2], 4.0, 1e-11);
         }},
        {"ShiftTimePhaseGain, in place at the longest in place",
         [=](Ipp64fc* p) {
             Impulse(p, kLongestInPlace, 100, 1.0);
             int nHead = 0, nTail = 0;
             ASSERT_EQ(ShiftTimePhaseGain(p, kLongestInPlace, 7.0, 0.0, 2.0, p, &nHead, &nTail), 0);
             EXPECT_NEAR(std::abs(Value(p[107]) - 2.0), 0.0, 2.0 * 2.4e-6);
             EXPECT_EQ(nHead, 18);
             EXPECT_EQ(nTail, 5);
         }},
        {"ShiftTimePhaseGain, in place one past the longest in place",
         [=](Ipp64fc* p) {
             // The copy of the input would pass the byte budget: refused
             // before anything is written.
             Impulse(p, kLongestInPlace + 1, 100, 1.0);
             int nHead = -1, nTail = -1;
             EXPECT_EQ(ShiftTimePhaseGain(p, kLongestInPlace + 1, 7.0, 0.0, 2.0, p, &nHead, &nTail), 1);
             EXPECT_EQ(Value(p[100]), cd(1.0, 0.0));
             EXPECT_EQ(Value(p[107]), cd(0.0, 0.0));
             EXPECT_EQ(nHead, -1);
         }},
        {"ShiftTimePhaseGain and Compensate out of place at the longest",
         [=](Ipp64fc* p) {
             std::vector<Ipp64fc> out(static_cast<std::size_t>(kLongestShift));
             Impulse(p, kLongestShift, 100, 1.0);
             int nHead = 0, nTail = 0;
             ASSERT_EQ(ShiftTimePhaseGain(p, kLongestShift, 7.0, 0.0, 2.0, out.data(), &nHead, &nTail), 0);
             EXPECT_NEAR(std::abs(Value(out[107]) - 2.0), 0.0, 2.0 * 2.4e-6);
             // A delay of 3 samples needs 12 + 3 padding samples on each side.
             const int nLength = kLongestCompensate - 30;
             Impulse(p, nLength, 1000, 1.0);
             ASSERT_EQ(Compensate(p, nLength, 3.0, 0.0, 2.0, out.data(), 30), 0);
             EXPECT_NEAR(std::abs(Value(out[997]) - 0.5), 0.0, 0.5 * 2.4e-6);
         }},
        {"Compensate, in place at the longest in place",
         [=](Ipp64fc* p) {
             Impulse(p, kLongestInPlace, 1000, 1.0);
             ASSERT_EQ(Compensate(p, kLongestInPlace, 3.0, 0.0, 2.0, p, 30), 0);
             EXPECT_NEAR(std::abs(Value(p[997]) - 0.5), 0.0, 0.5 * 2.4e-6);
         }},
    };
}

TEST(ExportLimitsLongest, EachLongestInputSucceedsAlone) {
    if (const char* pWhy = WhyNoLongestCalls())
        GTEST_SKIP() << pWhy;
    static_assert(kLongestShift >= 2 * (kLongest + 64) && kLongestShift >= kLongestTone,
                  "one buffer serves every call");
    std::vector<Ipp64fc> buffer(static_cast<std::size_t>(kLongestShift));
    for (const LongestCall& c : LongestCalls()) {
        SCOPED_TRACE(c.m_Name);
        const int nBefore = VexSigLib::g_nBytesInUse;
        c.m_Run(buffer.data());
        EXPECT_EQ(VexSigLib::g_nBytesInUse, nBefore);
    }
}

} // namespace
