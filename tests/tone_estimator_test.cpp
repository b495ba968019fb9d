// Estimate_ml_freq on tones with known frequency and phase, and its helpers
// GetFftOrder and GenerateTone.
#include "alloc_sweep.h"
#include "circle.h"
#include "dll_project/estimator_helpers.h"
#include "nalvor.h"
#include "near.h"
#include "shared_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvtest::cd;
using nvtest::kPi;
using nvtest::kTwoPi;
constexpr double kSentinel = -777.0;

std::vector<Ipp64fc> Tone(int a_nLen, double a_fFreq, double a_fPhase) {
    std::vector<Ipp64fc> x(a_nLen);
    for (int t = 0; t < a_nLen; ++t)
        x[t] = nvtest::ToIpp(std::polar(1.0, 2 * kPi * a_fFreq * t + a_fPhase));
    return x;
}

// Bin a_nBin of the a_nM-point DFT of x zero-extended, summed directly.
cd DftBin(const std::vector<Ipp64fc>& a_X, int a_nBin, int a_nM) {
    std::complex<long double> s = 0;
    for (std::size_t t = 0; t < a_X.size(); ++t) {
        const long double fA = -nvtest::kTwoPiLong * ((a_nBin * t) % a_nM) / a_nM;
        s += std::complex<long double>(a_X[t].re, a_X[t].im) * std::polar(1.0L, fA);
    }
    return cd(static_cast<double>(s.real()), static_cast<double>(s.imag()));
}

struct ToneCase {
    double m_fFreq, m_fPhase;
    int m_nBin; // strongest bin of the 256-point transform
};
// n = 50 samples: the transform is the first power of two at or above 200.
const ToneCase kTones[] = {{31.6 / 256, 1.1, 32}, {-79.6 / 256, -2.5, 176}};

TEST(ToneEstimator, CoarseStepGivesStrongestBin) {
    for (const ToneCase& c : kTones) {
        SCOPED_TRACE(testing::Message() << "bin " << c.m_nBin);
        const std::vector<Ipp64fc> x = Tone(50, c.m_fFreq, c.m_fPhase);
        const double fCoarse = (c.m_nBin > 128 ? c.m_nBin - 256 : c.m_nBin) / 256.0;
        const double fBinPhase = std::arg(DftBin(x, c.m_nBin, 256));
        for (int nPasses : {0, -3}) {
            SCOPED_TRACE(testing::Message() << nPasses << " passes");
            double f = kSentinel, p = kSentinel;
            EXPECT_EQ(Estimate_ml_freq(x.data(), 50, nPasses, &f, &p), 0);
            EXPECT_EQ(f, fCoarse);
            EXPECT_NEAR(p, fBinPhase, 1e-12); // a 256-point FFT against a long-double sum
        }
    }
}

TEST(ToneEstimator, PassesConvergeOnTheTone) {
    const struct {
        int m_nPasses;
        double m_fFreqTol, m_fPhaseTol; // a phase tolerance of 0: not checked
    } passes[] = {{2, 1e-8, 0.0}, {3, 1e-9, 1e-9}};
    for (const ToneCase& c : kTones)
        for (const auto& r : passes) {
            SCOPED_TRACE(testing::Message() << "bin " << c.m_nBin << ", " << r.m_nPasses << " passes");
            const std::vector<Ipp64fc> x = Tone(50, c.m_fFreq, c.m_fPhase);
            double f = 0, p = 0;
            EXPECT_EQ(Estimate_ml_freq(x.data(), 50, r.m_nPasses, &f, &p), 0);
            EXPECT_NEAR(f, c.m_fFreq, r.m_fFreqTol);
            if (r.m_fPhaseTol > 0) {
                EXPECT_NEAR(p, c.m_fPhase, r.m_fPhaseTol);
            }
        }
}

TEST(ToneEstimator, BinsAtAndAboveTheMiddle) {
    // n = 4: M = 16. Bin 8 is +0.5, bin 9 the most negative frequency after it.
    double f = 0, p = 0;
    const std::vector<Ipp64fc> half = Tone(4, 0.5, 0.0);
    ASSERT_EQ(Estimate_ml_freq(half.data(), 4, 0, &f, &p), 0);
    EXPECT_EQ(f, 0.5);
    const std::vector<Ipp64fc> above = Tone(4, 9.0 / 16, 0.0);
    ASSERT_EQ(Estimate_ml_freq(above.data(), 4, 0, &f, &p), 0);
    EXPECT_EQ(f, -0.5 + 1.0 / 16);
}

TEST(ToneEstimator, EqualMaximaTakeTheLowestBin) {
    // One sample: its four-point spectrum is that sample in every bin, exactly.
    const Ipp64fc x = nvtest::ToIpp(std::polar(2.0, 0.7));
    double f = kSentinel, p = kSentinel;
    ASSERT_EQ(Estimate_ml_freq(&x, 1, 0, &f, &p), 0);
    EXPECT_EQ(f, 0.0);
    EXPECT_NEAR(p, 0.7, 1e-15);
}

TEST(ToneEstimator, OneSampleWithPassesGivesNaN) {
    const Ipp64fc x{1.0, 1.0};
    double f = 0, p = 0;
    EXPECT_EQ(Estimate_ml_freq(&x, 1, 1, &f, &p), 0);
    EXPECT_TRUE(std::isnan(f));
}

TEST(ToneEstimator, InvalidArgumentsFailWritingNothing) {
    const std::vector<Ipp64fc> x = Tone(8, 0.1, 0.0);
    double f = kSentinel, p = kSentinel;
    // Beyond 2^24 samples the zero-extended transform exceeds the largest order.
    for (int n : {0, -1, INT_MIN, (1 << 24) + 1, INT_MAX}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        EXPECT_EQ(Estimate_ml_freq(x.data(), n, 3, &f, &p), 1);
        EXPECT_EQ(f, kSentinel);
        EXPECT_EQ(p, kSentinel);
    }
    EXPECT_EQ(Estimate_ml_freq(nullptr, 8, 3, &f, &p), 1);
    EXPECT_EQ(Estimate_ml_freq(x.data(), 8, 3, nullptr, &p), 1);
    EXPECT_EQ(Estimate_ml_freq(x.data(), 8, 3, &f, nullptr), 1);
    EXPECT_EQ(f, kSentinel);
    EXPECT_EQ(p, kSentinel);
}

TEST(ToneEstimator, AllocationFailureLeavesTheOutputsUntouched) {
    const ToneCase& c = kTones[0];
    const std::vector<Ipp64fc> x = Tone(50, c.m_fFreq, c.m_fPhase);
    const double fBinPhase = std::arg(DftBin(x, c.m_nBin, 256));
    double f = 0, p = 0;
    int nUntouched = 0, nCoarse = 0;
    const int nAllocs = nvtest::SweepAllocFailures(
        [&] {
            f = p = kSentinel;
            return Estimate_ml_freq(x.data(), 50, 3, &f, &p);
        },
        [&](int) {
            if (f == kSentinel && p == kSentinel) {
                EXPECT_EQ(nCoarse, 0) << "outputs untouched after coarse ones";
                ++nUntouched;
            } else {
                EXPECT_EQ(f, 32.0 / 256);
                EXPECT_NEAR(p, fBinPhase, 1e-12);
                ++nCoarse;
            }
        });
    // Transform, work buffer and the three buffers (the plane the four
    // spectrum planes are taken into, the powers and the lags) are all there
    // is, all made before the coarse step: the passes work inside them, so no
    // failure can come after the coarse values, and every one leaves the
    // outputs untouched.
    EXPECT_EQ(nAllocs, 5);
    EXPECT_EQ(nUntouched, 5);
    EXPECT_EQ(nCoarse, 0);
}

TEST(ToneEstimator, SharedLibraryExport) {
    nvtest::SharedLibrary lib;
    const auto fn = lib.Get<int (*)(const Ipp64fc*, int, int, double*, double*)>("Estimate_ml_freq");
    const std::vector<Ipp64fc> x = Tone(50, kTones[1].m_fFreq, kTones[1].m_fPhase);
    double f = 0, p = 0;
    ASSERT_EQ(fn(x.data(), 50, 3, &f, &p), 0);
    EXPECT_NEAR(f, kTones[1].m_fFreq, 1e-9);
    EXPECT_NEAR(p, kTones[1].m_fPhase, 1e-9);
    EXPECT_EQ(fn(x.data(), 0, 3, &f, &p), 1);
}

TEST(FftOrder, SmallestPowerOfTwoAtOrAbove) {
    const struct {
        int m_nLength, m_nOrder;
    } cases[] = {{0, 0},        {1, 0},       {-1, 0},    {2, 1},     {3, 2},        {4, 2},
                 {5, 3},        {-5, 3},      {1024, 10}, {1025, 11}, {1 << 30, 30}, {(1 << 30) + 1, 31},
                 {INT_MAX, 31}, {INT_MIN, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.m_nLength);
        EXPECT_EQ(Vex_NALVOR::GetFftOrder(c.m_nLength), c.m_nOrder);
    }
}

TEST(GenerateTone, ReducesIntoThePrimitivesRanges) {
    const struct {
        double m_fIn, m_fOut;
    } freqs[] = {{-0.25, 0.75}, {-1.0, 0.0}, {1.0, 0.0}, {-3.0, 0.0}, {0.3, 0.3}, {2.25, 0.25}},
      phases[] = {{-kPi / 2, 3 * kPi / 2}, {kTwoPi, 0.0}, {-kTwoPi, 0.0}, {1.0, 1.0}, {-0.0, 0.0}};
    for (const auto& c : freqs) {
        SCOPED_TRACE(testing::Message() << "frequency " << c.m_fIn);
        EXPECT_DOUBLE_EQ(Vex_NALVOR::ReduceToneFrequency(c.m_fIn), c.m_fOut);
    }
    for (const auto& c : phases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.m_fIn);
        EXPECT_DOUBLE_EQ(Vex_NALVOR::ReduceTonePhase(c.m_fIn), c.m_fOut);
    }
    const double fNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(Vex_NALVOR::ReduceToneFrequency(fNaN)));
    EXPECT_TRUE(std::isnan(Vex_NALVOR::ReduceTonePhase(fNaN)));
}

TEST(GenerateTone, WritesTheToneOfUnreducedArguments) {
    std::vector<Ipp64fc> out(40, Ipp64fc{kSentinel, kSentinel});
    EXPECT_EQ(Vex_NALVOR::GenerateTone(out.data(), 40, 1.0, -0.3, -kPi / 2, ippAlgHintNone), kIppOk);
    std::vector<cd> got, want;
    for (int t = 0; t < 40; ++t) {
        got.push_back(nvtest::ToC(out[t]));
        want.push_back(std::polar(1.0, -2 * kPi * 0.3 * t - kPi / 2));
    }
    EXPECT_TRUE(nvtest::ComplexArraysNear(got, want, 1e-13)); // angles up to 80 rad in double
    std::vector<Ipp64fc> none(4, Ipp64fc{kSentinel, kSentinel});
    const double fNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Vex_NALVOR::GenerateTone(none.data(), 4, 1.0, fNaN, 0.0, ippAlgHintNone), kIppOk);
    EXPECT_EQ(none[0].re, kSentinel);
}

} // namespace
