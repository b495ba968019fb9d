// NalvorEstimateRefined and NalvorEstimateCore on captures with an exactly
// known linear delay: sums of tones, so that the delayed capture is the same
// band-limited signal sampled later, with samples entering at one end and
// leaving at the other as in a real pair of captures.
#include "nalvor.h"
#include "nalvor_analysis.h"
#include "nalvor_pi.h"
#include "shared_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using cd = std::complex<double>;
constexpr double kPi = NALVOR_PI;

struct SPath {
    double m_fDelay, m_fPhase, m_fGain;
};

// 400 tones of random amplitude and phase at random frequencies within
// |f| < a_fBand / 2 cycles per sample, sampled at a_fStart + m - delay.
class CToneSignal {
public:
    CToneSignal(double a_fBand, unsigned a_nSeed) {
        std::mt19937_64 rng(a_nSeed);
        std::uniform_real_distribution<double> f(-0.5 * a_fBand, 0.5 * a_fBand), ph(-kPi, kPi);
        std::normal_distribution<double> amp(0.0, 1.0);
        for (int i = 0; i < 400; ++i)
            m_Tones.push_back({f(rng), std::polar(std::fabs(amp(rng)), ph(rng))});
    }
    std::vector<Ipp64fc> Capture(int a_n, const SPath& a_P) const {
        std::vector<Ipp64fc> x(a_n, Ipp64fc{0, 0});
        const cd factor = std::polar(a_P.m_fGain, a_P.m_fPhase);
        for (const STone& t : m_Tones) {
            const cd step = std::polar(1.0, 2 * kPi * t.m_fFreq);
            cd z = factor * t.m_Amp * std::polar(1.0, -2 * kPi * t.m_fFreq * a_P.m_fDelay);
            for (int m = 0; m < a_n; ++m, z *= step) {
                x[m].re += z.real();
                x[m].im += z.imag();
            }
        }
        return x;
    }

private:
    struct STone {
        double m_fFreq;
        cd m_Amp;
    };
    std::vector<STone> m_Tones;
};

double PhaseError(double a_f, double a_fTrue) { return std::remainder(a_f - a_fTrue, 2 * kPi); }

struct SDelayCase {
    const char* m_pName;
    double m_fBand;
    double m_fDelay;
};

class RefinedDelay : public ::testing::TestWithParam<SDelayCase> {};

// Without noise the export's error is its floor, the samples one capture
// holds and the other does not: a few 1e-4 samples at n = 4096 (the accuracy
// study's delay_edge table, 1e-4 to 5e-4 for 0.25 <= |D| <= 16.5). Aligning
// and tapering leaves only the taper's spectral spread and the tones'
// leakage: the refined error must be 100 times below the export's and below
// 2e-6 samples (rad, relative gain), well above the rounding of 4096 samples.
TEST_P(RefinedDelay, FarBelowTheExportsFloor) {
    const SDelayCase& c = GetParam();
    constexpr int n = 4096;
    const CToneSignal s(c.m_fBand, 7);
    const SPath path{c.m_fDelay, 1.1, 0.7};
    const std::vector<Ipp64fc> a = s.Capture(n, SPath{0, 0, 1}), b = s.Capture(n, path);
    NalvorEstimate core{}, refined{};
    ASSERT_EQ(NalvorEstimateCore(a.data(), b.data(), n, &core), 0);
    ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), n, &refined), 0) << NalvorAnalysisLastError();
    const double fCoreErr = std::fabs(core.time - c.m_fDelay), fErr = std::fabs(refined.time - c.m_fDelay);
    EXPECT_LT(fErr, 2e-6);
    EXPECT_LT(fErr, fCoreErr / 100) << "core error " << fCoreErr;
    EXPECT_LT(std::fabs(PhaseError(refined.phase, path.m_fPhase)), 2e-6);
    EXPECT_LT(std::fabs(refined.gain / path.m_fGain - 1), 2e-6);
    EXPECT_EQ(refined.flags & (NALVOR_FLAG_FALLBACK | NALVOR_FLAG_LOW_SNR | NALVOR_FLAG_AMBIGUOUS), 0);
    EXPECT_EQ(refined.period, 0.0);
    EXPECT_EQ(refined.samples_used, n - std::abs(static_cast<int>(std::lround(core.time))));
    EXPECT_GT(refined.coherence, 0.999999);
}

INSTANTIATE_TEST_SUITE_P(Table, RefinedDelay,
                         ::testing::Values(SDelayCase{"quarter", 0.5, 0.25}, SDelayCase{"half", 0.5, 0.5},
                                           SDelayCase{"one_and_a_quarter", 0.5, 1.25},
                                           SDelayCase{"negative", 0.5, -7.75}, SDelayCase{"sixteen", 0.5, 16.25},
                                           SDelayCase{"twenty", 0.5, 19.6}, SDelayCase{"band80_half", 0.8, 0.5},
                                           SDelayCase{"band80_twenty", 0.8, -19.4}),
                         [](const ::testing::TestParamInfo<SDelayCase>& a_I) { return a_I.param.m_pName; });

// A delay beyond n/8 leaves a shorter overlap: still refined, and flagged.
TEST(RefinedEstimate, FlagsALargeDelay) {
    constexpr int n = 4096;
    const CToneSignal s(0.5, 3);
    const std::vector<Ipp64fc> a = s.Capture(n, SPath{0, 0, 1}), b = s.Capture(n, SPath{700.3, -2.0, 1.5});
    NalvorEstimate e{};
    ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), n, &e), 0);
    EXPECT_NEAR(e.time, 700.3, 2e-6);
    EXPECT_EQ(e.samples_used, n - 700);
    EXPECT_EQ(e.flags, NALVOR_FLAG_LARGE_DELAY);
}

// The core method returns the export's values bit for bit, called the way a
// host calls it, on noisy captures of several lengths.
TEST(CoreEstimate, IsTheExportBitForBit) {
    const nvtest::SharedLibrary lib;
    const auto est = lib.Get<decltype(&EstTimePhaseGain)>("EstTimePhaseGain");
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int n : {64, 300, 1000, 4096}) {
        const CToneSignal s(0.6, static_cast<unsigned>(n));
        std::vector<Ipp64fc> a = s.Capture(n, SPath{0, 0, 1}), b = s.Capture(n, SPath{-3.3, 0.4, 2.0});
        for (Ipp64fc& z : b)
            z = Ipp64fc{z.re + noise(rng), z.im + noise(rng)};
        double t = 0, p = 0, g = 0;
        ASSERT_EQ(est(a.data(), b.data(), n, n, &t, &p, &g, 3), 0);
        NalvorEstimate e{};
        ASSERT_EQ(NalvorEstimateCore(a.data(), b.data(), n, &e), 0) << n;
        EXPECT_EQ(std::memcmp(&e.time, &t, sizeof t), 0) << n;
        EXPECT_EQ(std::memcmp(&e.phase, &p, sizeof p), 0) << n;
        EXPECT_EQ(std::memcmp(&e.gain, &g, sizeof g), 0) << n;
        EXPECT_GT(e.time_std, 0) << n;
        EXPECT_EQ(e.samples_used, n);
    }
}

// A signal that repeats every a_nPeriod samples: the harmonics of 1/P within
// |f| < 0.4, of random amplitude and phase, sampled at m - delay, plus white
// noise of a_fNoise per component. Its delay is known only up to P.
std::vector<Ipp64fc> Periodic(int a_n, int a_nPeriod, const SPath& a_P, double a_fNoise, unsigned a_nSeed) {
    std::mt19937_64 rng(a_nSeed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<cd> amp;
    const int top = static_cast<int>(0.4 * a_nPeriod);
    for (int k = -top; k <= top; ++k)
        amp.push_back(cd(g(rng), g(rng)) / std::sqrt(2.0 * top + 1));
    std::mt19937_64 noise(a_nSeed + 1000);
    std::vector<Ipp64fc> x(a_n);
    const cd factor = std::polar(a_P.m_fGain, a_P.m_fPhase);
    for (int m = 0; m < a_n; ++m) {
        cd v = 0;
        for (int k = -top; k <= top; ++k)
            v += amp[k + top] * std::polar(1.0, 2 * kPi * k * (m - a_P.m_fDelay) / a_nPeriod);
        v = factor * v + a_fNoise * cd(g(noise), g(noise));
        x[m] = Ipp64fc{v.real(), v.imag()};
    }
    return x;
}

struct SPeriodicCase {
    const char* m_pName;
    int m_nPeriod;
    double m_fDelay;
};

class PeriodicSignal : public ::testing::TestWithParam<SPeriodicCase> {};

// Every delay D + kP fits; the refined estimate takes the one with the
// largest overlap (the true D here, the smallest in magnitude) on every
// seed, flags it and gives the period; the core estimate keeps the export's
// values bit for bit, whichever alias noise made it take, and flags them too.
// The noise (SNR 20 dB per sample) puts the delay's error near 1e-3 samples.
TEST_P(PeriodicSignal, TakesTheLargestOverlapAndFlagsThePeriod) {
    const SPeriodicCase& c = GetParam();
    constexpr int n = 4096;
    const nvtest::SharedLibrary lib;
    const auto est = lib.Get<decltype(&EstTimePhaseGain)>("EstTimePhaseGain");
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::vector<Ipp64fc> a = Periodic(n, c.m_nPeriod, SPath{0, 0, 1}, 0.1, seed);
        const std::vector<Ipp64fc> b = Periodic(n, c.m_nPeriod, SPath{c.m_fDelay, 0.8, 0.5}, 0.05, seed);
        NalvorEstimate refined{}, core{};
        ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), n, &refined), 0) << NalvorAnalysisLastError();
        EXPECT_NEAR(refined.time, c.m_fDelay, 0.01) << seed;
        EXPECT_NEAR(PhaseError(refined.phase, 0.8), 0, 0.01) << seed;
        EXPECT_NE(refined.flags & NALVOR_FLAG_AMBIGUOUS, 0) << seed;
        EXPECT_NEAR(refined.period, c.m_nPeriod, 0.5) << seed;
        ASSERT_EQ(NalvorEstimateCore(a.data(), b.data(), n, &core), 0);
        double t = 0, p = 0, g = 0;
        ASSERT_EQ(est(a.data(), b.data(), n, n, &t, &p, &g, 3), 0);
        EXPECT_EQ(std::memcmp(&core.time, &t, sizeof t), 0) << seed;
        EXPECT_NEAR(std::remainder(core.time - c.m_fDelay, c.m_nPeriod), 0, 0.05) << seed;
        EXPECT_NE(core.flags & NALVOR_FLAG_AMBIGUOUS, 0) << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PeriodicSignal,
                         ::testing::Values(SPeriodicCase{"preamble_64", 64, 5.25},
                                           SPeriodicCase{"preamble_1000", 1000, -300.5},
                                           SPeriodicCase{"comb_of_50", 50, 17.75}),
                         [](const ::testing::TestParamInfo<SPeriodicCase>& a_I) { return a_I.param.m_pName; });

// Captures too short to taper give the export's values, flagged.
TEST(RefinedEstimate, FallsBackOnShortCaptures) {
    constexpr int n = 200;
    const CToneSignal s(0.5, 5);
    const std::vector<Ipp64fc> a = s.Capture(n, SPath{0, 0, 1}), b = s.Capture(n, SPath{1.5, 0.3, 1.0});
    NalvorEstimate refined{}, core{};
    ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), n, &refined), 0);
    ASSERT_EQ(NalvorEstimateCore(a.data(), b.data(), n, &core), 0);
    EXPECT_EQ(refined.flags & NALVOR_FLAG_FALLBACK, NALVOR_FLAG_FALLBACK);
    EXPECT_EQ(refined.time, core.time);
    EXPECT_EQ(refined.phase, core.phase);
    EXPECT_EQ(refined.gain, core.gain);
}

// Two captures of independent noise: no estimate can be trusted, so the
// call fails or flags it, as holding no common signal.
TEST(RefinedEstimate, FlagsOrRefusesUnrelatedCaptures) {
    constexpr int n = 4096;
    std::mt19937_64 rng(13);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int trial = 0; trial < 8; ++trial) {
        std::vector<Ipp64fc> a(n), b(n);
        for (int m = 0; m < n; ++m) {
            a[m] = Ipp64fc{g(rng), g(rng)};
            b[m] = Ipp64fc{g(rng), g(rng)};
        }
        NalvorEstimate e{};
        if (NalvorEstimateRefined(a.data(), b.data(), n, &e) == 0)
            EXPECT_EQ(e.flags & (NALVOR_FLAG_LOW_SNR | NALVOR_FLAG_NO_SIGNAL),
                      NALVOR_FLAG_LOW_SNR | NALVOR_FLAG_NO_SIGNAL)
                << trial;
        else
            EXPECT_STRNE(NalvorAnalysisLastError(), "");
    }
}

// Captures of independent noise, white or filtered (a moving sum of 16, a
// band of 1/16), hold no common signal and are flagged so, seed after seed;
// a real signal at -10 dB per sample and a pure tone are not, though the
// first is flagged low_snr and the second has no delay to speak of.
TEST(RefinedEstimate, NoSignalOnlyWithoutACommonSignal) {
    constexpr int n = 4096;
    std::mt19937_64 rng(21);
    std::normal_distribution<double> g(0.0, 1.0);
    const auto noise = [&](int a_nTaps) {
        std::vector<cd> w(n + a_nTaps);
        for (cd& v : w)
            v = cd(g(rng), g(rng));
        std::vector<Ipp64fc> x(n);
        for (int m = 0; m < n; ++m) {
            cd sum = 0;
            for (int k = 0; k < a_nTaps; ++k)
                sum += w[m + k];
            x[m] = Ipp64fc{sum.real(), sum.imag()};
        }
        return x;
    };
    for (int taps : {1, 16})
        for (int trial = 0; trial < 10; ++trial) {
            const std::vector<Ipp64fc> a = noise(taps), b = noise(taps);
            NalvorEstimate e{};
            ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), n, &e), 0) << NalvorAnalysisLastError();
            EXPECT_EQ(e.flags & (NALVOR_FLAG_NO_SIGNAL | NALVOR_FLAG_LOW_SNR),
                      NALVOR_FLAG_NO_SIGNAL | NALVOR_FLAG_LOW_SNR)
                << taps << " " << trial;
        }
    const CToneSignal s(0.8, 9);
    std::vector<Ipp64fc> a = s.Capture(n, SPath{0, 0, 1}), b = s.Capture(n, SPath{1.5, 0.3, 0.9});
    double power = 0;
    for (const Ipp64fc& v : a)
        power += v.re * v.re + v.im * v.im;
    const double sigma = std::sqrt(power / n / 0.1 / 2); // per component, SNR 0.1 on each capture
    for (int m = 0; m < n; ++m) {
        a[m] = Ipp64fc{a[m].re + sigma * g(rng), a[m].im + sigma * g(rng)};
        b[m] = Ipp64fc{b[m].re + 0.9 * sigma * g(rng), b[m].im + 0.9 * sigma * g(rng)};
    }
    NalvorEstimate weak{};
    ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), n, &weak), 0);
    EXPECT_NEAR(weak.time, 1.5, 0.5); // the right peak, at n * SNR near 35
    EXPECT_EQ(weak.flags & NALVOR_FLAG_NO_SIGNAL, 0);
    std::vector<Ipp64fc> ta(n), tb(n);
    for (int m = 0; m < n; ++m) {
        const cd x = std::polar(1.0, 2 * kPi * 0.01 * m), y = std::polar(1.0, 2 * kPi * 0.01 * (m - 0.3) + 0.5);
        ta[m] = Ipp64fc{x.real(), x.imag()};
        tb[m] = Ipp64fc{y.real(), y.imag()};
    }
    NalvorEstimate tone{};
    ASSERT_EQ(NalvorEstimateRefined(ta.data(), tb.data(), n, &tone), 0);
    EXPECT_EQ(tone.flags & NALVOR_FLAG_NO_SIGNAL, 0);
}

// Threads calling at once, each on captures of its own length (so that
// transforms of several sizes share the caches of freed blocks and twiddles),
// get the bits of the same calls made alone. Run under ThreadSanitizer by
// scripts/test-sanitizers.sh.
TEST(RefinedEstimate, ConcurrentCallsGiveTheBitsOfCallsMadeAlone) {
    constexpr int kThreads = 6, kRounds = 4;
    struct SWork {
        std::vector<Ipp64fc> m_A, m_B;
        NalvorEstimate m_Alone{};
        int m_nMismatches = 0;
    };
    std::vector<SWork> work(kThreads);
    std::mt19937_64 rng(17);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int t = 0; t < kThreads; ++t) {
        const int n = 700 + 1500 * t;
        const CToneSignal s(0.6, 20u + static_cast<unsigned>(t));
        work[t].m_A = s.Capture(n, SPath{0, 0, 1});
        work[t].m_B = s.Capture(n, SPath{0.3 * t - 1.1, 0.5, 0.9});
        for (Ipp64fc& z : work[t].m_B)
            z = Ipp64fc{z.re + noise(rng), z.im + noise(rng)};
        ASSERT_EQ(NalvorEstimateRefined(work[t].m_A.data(), work[t].m_B.data(), n, &work[t].m_Alone), 0) << n;
    }
    std::vector<std::thread> threads;
    for (SWork& w : work)
        threads.emplace_back([&w] {
            for (int r = 0; r < kRounds; ++r) {
                NalvorEstimate e{};
                const int nStatus =
                    NalvorEstimateRefined(w.m_A.data(), w.m_B.data(), static_cast<int>(w.m_A.size()), &e);
                if (nStatus != 0 || std::memcmp(&e, &w.m_Alone, sizeof e) != 0)
                    ++w.m_nMismatches;
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(work[t].m_nMismatches, 0) << "thread " << t;
}

struct SRefusal {
    const char* m_pName;
    int m_n;         // length passed
    int m_nBad;      // sample index spoiled, or -1
    double m_fValue; // its new real part
    bool m_bZeroB;   // capture 2 all zeros
    bool m_bNullA;   // null capture 1
    int m_nKind;     // the status: the kind of the refusal (nalvor_status.h)
};

class Refusal : public ::testing::TestWithParam<SRefusal> {};

// Each refusal returns its kind from both methods (1 for a refused argument,
// as ever), leaves the output untouched and says why.
TEST_P(Refusal, ReturnsOneWritesNothing) {
    const SRefusal& c = GetParam();
    const CToneSignal s(0.5, 9);
    std::vector<Ipp64fc> a = s.Capture(1024, SPath{0, 0, 1}), b = s.Capture(1024, SPath{2.5, 0, 1});
    if (c.m_nBad >= 0)
        a[c.m_nBad].re = c.m_fValue;
    if (c.m_bZeroB)
        std::fill(b.begin(), b.end(), Ipp64fc{0, 0});
    const Ipp64fc* pA = c.m_bNullA ? nullptr : a.data();
    for (auto fn : {&NalvorEstimateRefined, &NalvorEstimateCore}) {
        NalvorEstimate e;
        std::memset(&e, 0x5A, sizeof e);
        NalvorEstimate before;
        std::memcpy(&before, &e, sizeof e);
        EXPECT_EQ(fn(pA, b.data(), c.m_n, &e), c.m_nKind);
        EXPECT_EQ(NalvorAnalysisLastStatus(), c.m_nKind);
        EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
        EXPECT_STRNE(NalvorAnalysisLastError(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(SRefusal{"nan", 1024, 17, NAN, false, false, NALVOR_ERROR_NO_SIGNAL},
                      SRefusal{"infinite", 1024, 1000, INFINITY, false, false, NALVOR_ERROR_NO_SIGNAL},
                      SRefusal{"zero_capture", 1024, -1, 0, true, false, NALVOR_ERROR_NO_SIGNAL},
                      SRefusal{"null", 1024, -1, 0, false, true, NALVOR_ERROR_ARGUMENT},
                      SRefusal{"empty", 0, -1, 0, false, false, NALVOR_ERROR_ARGUMENT},
                      SRefusal{"too_short", 15, -1, 0, false, false, NALVOR_ERROR_NO_SIGNAL},
                      SRefusal{"too_long", NALVOR_MAX_ESTIMATE_LENGTH + 1, -1, 0, false, false, NALVOR_ERROR_LIMIT}),
    [](const ::testing::TestParamInfo<SRefusal>& a_I) { return a_I.param.m_pName; });

TEST(Refusal, NullOutput) {
    std::vector<Ipp64fc> a(1024, Ipp64fc{1, 0});
    EXPECT_EQ(NalvorEstimateRefined(a.data(), a.data(), 1024, nullptr), 1);
    EXPECT_EQ(NalvorEstimateCore(a.data(), a.data(), 1024, nullptr), 1);
}

} // namespace
