// Tracking, drift summary and combination of block estimates on constructed
// sequences whose true course is known: a line of phase and delay plus
// Gaussian noise of the stds each block claims, with steps placed at chosen
// blocks.
#include "nalvor_analysis.h"
#include "nalvor_pi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = NALVOR_PI;

struct SCourse {
    double m_fPhase0, m_fPhaseRate; // rad, rad per block
    double m_fDelay0, m_fDelayRate; // samples, samples per block
    double m_fPhaseStd, m_fDelayStd;
};

struct SSequence {
    std::vector<NalvorEstimate> m_Blocks;
    std::vector<double> m_Times;
    std::vector<double> m_TruePhase; // unwrapped
};

// a_nJumpAt >= 0: from that block on, the phase is a_fPhaseJump and the delay
// a_fDelayJump further along.
SSequence Make(const SCourse& a_C, int a_n, unsigned a_nSeed, int a_nJumpAt = -1, double a_fPhaseJump = 0,
               double a_fDelayJump = 0) {
    std::mt19937_64 rng(a_nSeed);
    std::normal_distribution<double> noise(0.0, 1.0);
    SSequence s;
    for (int i = 0; i < a_n; ++i) {
        const bool after = a_nJumpAt >= 0 && i >= a_nJumpAt;
        const double phase = a_C.m_fPhase0 + a_C.m_fPhaseRate * i + (after ? a_fPhaseJump : 0.0);
        const double delay = a_C.m_fDelay0 + a_C.m_fDelayRate * i + (after ? a_fDelayJump : 0.0);
        NalvorEstimate e{};
        e.phase = std::remainder(phase + a_C.m_fPhaseStd * noise(rng), 2 * kPi);
        e.time = delay + a_C.m_fDelayStd * noise(rng);
        e.gain = 1.0;
        e.phase_std = a_C.m_fPhaseStd;
        e.time_std = a_C.m_fDelayStd;
        e.gain_std = 0.01;
        e.coherence = 0.9;
        e.samples_used = 4096;
        s.m_Blocks.push_back(e);
        s.m_Times.push_back(i);
        s.m_TruePhase.push_back(phase);
    }
    return s;
}

std::vector<NalvorTrackPoint> Track(const SSequence& a_S) {
    std::vector<NalvorTrackPoint> t(a_S.m_Blocks.size());
    EXPECT_EQ(NalvorTrackBlocks(a_S.m_Blocks.data(), a_S.m_Times.data(), static_cast<int>(t.size()), t.data()), 0)
        << NalvorAnalysisLastError();
    return t;
}

NalvorDriftSummary Summarize(const SSequence& a_S, const std::vector<NalvorTrackPoint>& a_T) {
    NalvorDriftSummary d{};
    EXPECT_EQ(
        NalvorSummarizeDrift(a_S.m_Blocks.data(), a_S.m_Times.data(), a_T.data(), static_cast<int>(a_T.size()), &d), 0)
        << NalvorAnalysisLastError();
    return d;
}

// The std of a least-squares slope through n equally spaced points of noise
// std a_fStd: a_fStd / sqrt(sum (i - mean)^2) = a_fStd * sqrt(12 / (n^3 - n)).
double SlopeStd(double a_fStd, int a_n) { return a_fStd * std::sqrt(12.0 / (double(a_n) * a_n * a_n - a_n)); }

struct SDriftRow {
    const char* m_Name;
    SCourse m_Course;
};

class SteadyDrift : public testing::TestWithParam<SDriftRow> {};

// Drift at any rate below half a turn per block is one course: no block is a
// jump, the unwrapped phase follows the true one, and the fitted rates lie
// within 4 of their stds (a bound every seed of a Gaussian fit meets but for
// 6e-5 of them), the stds being the least-squares formula's.
TEST_P(SteadyDrift, IsOneCourseWithTheTrueRates) {
    const SCourse& c = GetParam().m_Course;
    constexpr int kBlocks = 200;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const SSequence s = Make(c, kBlocks, seed);
        const std::vector<NalvorTrackPoint> t = Track(s);
        const double offset = t[0].phase_unwrapped - s.m_TruePhase[0];
        EXPECT_NEAR(std::remainder(offset, 2 * kPi), 0.0, 6 * c.m_fPhaseStd);
        for (int i = 0; i < kBlocks; ++i) {
            ASSERT_EQ(t[i].phase_jump, 0) << "block " << i << " seed " << seed;
            ASSERT_EQ(t[i].delay_jump, 0) << "block " << i << " seed " << seed;
            ASSERT_EQ(t[i].course, 0);
            // The same turn as the true phase throughout: only noise apart.
            ASSERT_NEAR(t[i].phase_unwrapped - s.m_TruePhase[i], offset, 12 * c.m_fPhaseStd) << "block " << i;
        }
        const NalvorDriftSummary d = Summarize(s, t);
        EXPECT_NEAR(d.phase_rate, c.m_fPhaseRate, 4 * d.phase_rate_std);
        EXPECT_NEAR(d.delay_rate, c.m_fDelayRate, 4 * d.delay_rate_std);
        // Widened only when the scatter exceeds the stds: within 30 % of the
        // formula at 198 degrees of freedom.
        EXPECT_NEAR(d.phase_rate_std / SlopeStd(c.m_fPhaseStd, kBlocks), 1.0, 0.3);
        EXPECT_NEAR(d.delay_rate_std / SlopeStd(c.m_fDelayStd, kBlocks), 1.0, 0.3);
        EXPECT_EQ(d.courses, 1);
        EXPECT_EQ(d.phase_jumps + d.delay_jumps, 0);
        EXPECT_EQ(d.blocks, kBlocks);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SteadyDrift,
                         testing::Values(SDriftRow{"still", {0.5, 0.0, 2.0, 0.0, 0.01, 0.002}},
                                         SDriftRow{"slow", {-1.0, 0.02, 2.0, 0.001, 0.01, 0.002}},
                                         SDriftRow{"fast_negative", {3.0, -0.7, -4.0, -0.02, 0.02, 0.005}},
                                         SDriftRow{"near_half_turn", {0.0, 2.9, 0.0, 0.05, 0.01, 0.002}},
                                         SDriftRow{"noisy", {2.0, 0.3, 1.0, 0.01, 0.1, 0.05}}),
                         [](const testing::TestParamInfo<SDriftRow>& a_I) { return std::string(a_I.param.m_Name); });

struct SJumpRow {
    const char* m_Name;
    double m_fPhaseJump, m_fDelayJump;
    bool m_bPhaseFlag, m_bDelayFlag;
};

class Jump : public testing::TestWithParam<SJumpRow> {};

// A step at block 60 of a drifting course is flagged at that block and no
// other, starts course 1 there, and leaves the rates as they were.
TEST_P(Jump, IsFlaggedAtItsBlockAndRestartsTheCourse) {
    const SJumpRow& row = GetParam();
    const SCourse c{1.0, 0.25, 3.0, 0.01, 0.02, 0.005};
    constexpr int kBlocks = 120, kAt = 60;
    const SSequence s = Make(c, kBlocks, 11, kAt, row.m_fPhaseJump, row.m_fDelayJump);
    const std::vector<NalvorTrackPoint> t = Track(s);
    const bool flagged = row.m_bPhaseFlag || row.m_bDelayFlag;
    for (int i = 0; i < kBlocks; ++i) {
        EXPECT_EQ(t[i].phase_jump, i == kAt && row.m_bPhaseFlag ? 1 : 0) << "block " << i;
        EXPECT_EQ(t[i].delay_jump, i == kAt && row.m_bDelayFlag ? 1 : 0) << "block " << i;
        EXPECT_EQ(t[i].course, flagged && i >= kAt ? 1 : 0) << "block " << i;
    }
    // The residual is the step, on the circle, to the noise of block and line.
    EXPECT_NEAR(std::remainder(t[kAt].phase_residual - row.m_fPhaseJump, 2 * kPi), 0.0, 0.15);
    EXPECT_NEAR(t[kAt].delay_residual, row.m_fDelayJump, 0.04);
    if (!flagged)
        return; // a step kept in the course bends its line: no rate to check
    const NalvorDriftSummary d = Summarize(s, t);
    EXPECT_NEAR(d.phase_rate, c.m_fPhaseRate, 4 * d.phase_rate_std);
    EXPECT_NEAR(d.delay_rate, c.m_fDelayRate, 4 * d.delay_rate_std);
    EXPECT_EQ(d.courses, 2);
}

INSTANTIATE_TEST_SUITE_P(Steps, Jump,
                         testing::Values(SJumpRow{"quarter_turn", kPi / 2, 0.0, true, false},
                                         SJumpRow{"minus_quarter_turn", -kPi / 2, 0.0, true, false},
                                         SJumpRow{"half_turn", kPi, 0.0, true, false},
                                         SJumpRow{"twenty_degrees", 20 * kPi / 180, 0.0, true, false},
                                         SJumpRow{"one_sample", 0.0, 1.0, false, true},
                                         SJumpRow{"sample_and_turn", kPi / 2, -2.0, true, true},
                                         SJumpRow{"third_of_a_sample", 0.0, 0.3, false, true}),
                         [](const testing::TestParamInfo<SJumpRow>& a_I) { return std::string(a_I.param.m_Name); });

struct SThresholdRow {
    const char* m_Name;
    double m_fSigmas; // the step, in stds of the block's residual
};

class Threshold : public testing::TestWithParam<SThresholdRow> {};

// The jump threshold is 6 stds of the residual: a delay step of s stds at
// the block after 40 steady ones is found with probability P(|N(s, 1)| > 6),
// 0.16, 0.50 and 0.84 for s = 5, 6 and 7. The residual's std is the block's
// and the look-back line's: 8 blocks of std sigma predicting the next, 4.5
// blocks beyond their mean, sigma^2 (1 + 1/8 + 4.5^2/42). 2000 sequences
// resolve the probability to about 0.011.
TEST_P(Threshold, FindsAStepWithTheGaussianProbabilityOfSixSigma) {
    constexpr int kTrials = 2000, kAt = 40;
    const SCourse c{0.2, 0.01, 1.0, 0.003, 0.01, 0.002};
    const double sd = c.m_fDelayStd * std::sqrt(1.0 + 1.0 / 8 + 4.5 * 4.5 / 42);
    int found = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const SSequence s = Make(c, kAt + 1, 1000u + trial, kAt, 0.0, GetParam().m_fSigmas * sd);
        found += Track(s)[kAt].delay_jump;
    }
    const double z = GetParam().m_fSigmas;
    const double expected = 0.5 * std::erfc((6.0 - z) / std::sqrt(2.0)) + 0.5 * std::erfc((6.0 + z) / std::sqrt(2.0));
    EXPECT_NEAR(static_cast<double>(found) / kTrials, expected, 0.04);
}

INSTANTIATE_TEST_SUITE_P(Steps, Threshold,
                         testing::Values(SThresholdRow{"five_sigma", 5.0}, SThresholdRow{"six_sigma", 6.0},
                                         SThresholdRow{"seven_sigma", 7.0}),
                         [](const testing::TestParamInfo<SThresholdRow>& a_I) {
                             return std::string(a_I.param.m_Name);
                         });

// Phases rising through +pi: the reported ones wrap, the unwrapped ones rise
// by the step at every block.
TEST(Unwrap, CrossesPlusMinusPiContinuously) {
    const SSequence s = Make({2.8, 0.15, 0.0, 0.0, 1e-4, 1e-4}, 30, 3);
    const std::vector<NalvorTrackPoint> t = Track(s);
    int wrapped = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        EXPECT_NEAR(t[i].phase_unwrapped - t[i - 1].phase_unwrapped, 0.15, 1e-3) << "block " << i;
        wrapped += s.m_Blocks[i].phase < s.m_Blocks[i - 1].phase ? 1 : 0;
    }
    EXPECT_GE(wrapped, 1); // the sequence does cross +-pi
}

struct SMeanRow {
    const char* m_Name;
    std::vector<double> m_Phases, m_Weights;
    double m_fMean, m_fResultant; // from the sums of unit vectors, by hand
};

class CircularMean : public testing::TestWithParam<SMeanRow> {};

TEST_P(CircularMean, IsTheDirectionOfTheWeightedVectors) {
    const SMeanRow& row = GetParam();
    double mean = 0, resultant = 0;
    ASSERT_EQ(NalvorCircularMean(row.m_Phases.data(), row.m_Weights.empty() ? nullptr : row.m_Weights.data(),
                                 static_cast<int>(row.m_Phases.size()), &mean, &resultant),
              0);
    EXPECT_NEAR(std::remainder(mean - row.m_fMean, 2 * kPi), 0.0, 1e-12);
    EXPECT_NEAR(resultant, row.m_fResultant, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Phases, CircularMean,
                         testing::Values(
                             // Either side of +-pi: the mean is pi, where an average of numbers gives 0.
                             SMeanRow{"across_pi", {kPi - 0.1, -kPi + 0.1}, {}, kPi, std::cos(0.1)},
                             // Weights 3 and 1: atan2(2 sin 0.1, -4 cos 0.1) = pi - atan(tan(0.1) / 2).
                             SMeanRow{"weighted_across_pi",
                                      {kPi - 0.1, -kPi + 0.1},
                                      {3.0, 1.0},
                                      kPi - std::atan(std::tan(0.1) / 2),
                                      std::hypot(2 * std::sin(0.1), 4 * std::cos(0.1)) / 4},
                             SMeanRow{"whole_turns_apart", {0.3, 0.3 + 2 * kPi, 0.3 - 4 * kPi}, {}, 0.3, 1.0},
                             SMeanRow{"zero_weight_left_out", {1.0, -2.0}, {1.0, 0.0}, 1.0, 1.0}),
                         [](const testing::TestParamInfo<SMeanRow>& a_I) { return std::string(a_I.param.m_Name); });

NalvorEstimate Block(double a_fTime, double a_fTimeStd, double a_fPhase, double a_fPhaseStd, double a_fGain,
                     double a_fGainStd) {
    NalvorEstimate e{};
    e.time = a_fTime;
    e.time_std = a_fTimeStd;
    e.phase = a_fPhase;
    e.phase_std = a_fPhaseStd;
    e.gain = a_fGain;
    e.gain_std = a_fGainStd;
    e.coherence = 0.5;
    e.samples_used = 1000;
    return e;
}

// Consistent blocks combine by inverse variance: time (1.00/0.01^2 +
// 1.02/0.02^2) / (1/0.01^2 + 1/0.02^2) = 1.004, std 1/sqrt(12500); phases on
// both sides of pi average near pi.
TEST(Combine, WeighsByInverseVarianceOnTheCircle) {
    const std::vector<NalvorEstimate> blocks = {Block(1.00, 0.01, kPi - 0.01, 0.01, 0.5, 0.001),
                                                Block(1.02, 0.02, -kPi + 0.01, 0.01, 0.502, 0.002)};
    NalvorEstimate out{};
    ASSERT_EQ(NalvorCombineEstimates(blocks.data(), 2, &out), 0) << NalvorAnalysisLastError();
    EXPECT_NEAR(out.time, 1.004, 1e-12);
    // chi2 = 0.004^2/1e-4 + 0.016^2/4e-4 = 0.8 < 1 degree of freedom: not widened.
    EXPECT_NEAR(out.time_std, 1 / std::sqrt(12500.0), 1e-12);
    EXPECT_NEAR(std::fabs(out.phase), kPi, 1e-9);
    // The phases lie 2 stds apart: chi2 = 2 on 1 degree of freedom widens
    // 0.01 / sqrt(2) by sqrt(2).
    EXPECT_NEAR(out.phase_std, 0.01, 1e-12);
    EXPECT_NEAR(out.gain, (0.5 / 1e-6 + 0.502 / 4e-6) / (1 / 1e-6 + 1 / 4e-6), 1e-12);
    EXPECT_EQ(out.samples_used, 2000);
    EXPECT_EQ(out.flags & NALVOR_FLAG_INCONSISTENT, 0);
}

// Blocks 100 stds apart measured different paths: flagged, and the std
// widened to their scatter (chi2 = 2 * 50^2 on 1 degree of freedom).
// Four blocks of 2^23 samples whose paths differ by 1e-9 cycles per sample:
// the phase turns by 0.053 rad from block to block, 50 of their stds. Moved
// by the pooled offset to the window's centre they agree, and the combined
// phase is the true one there; taken as they are they disagree.
TEST(Combine, MovesThePhasesOfBlocksWithAnOffsetToTheirCentre) {
    constexpr double kOffset = 1e-9, kLength = 8388608, kPhase = 0.4;
    std::vector<NalvorEstimate> blocks;
    std::vector<double> centres;
    for (int i = 0; i < 4; ++i) {
        const double centre = (i + 0.5) * kLength - 0.5;
        const double phase = kPhase + 2 * kPi * kOffset * (centre - (2 * kLength - 0.5));
        NalvorEstimate b = Block(1.0, 0.01, phase, 0.001, 1.0, 0.01);
        b.samples_used = static_cast<int>(kLength);
        b.freq_offset = kOffset;
        b.freq_offset_std = 1e-12;
        blocks.push_back(b);
        centres.push_back(centre);
    }
    NalvorEstimate at{}, plain{};
    ASSERT_EQ(NalvorCombineEstimatesAt(blocks.data(), centres.data(), 4, &at), 0) << NalvorAnalysisLastError();
    ASSERT_EQ(NalvorCombineEstimates(blocks.data(), 4, &plain), 0);
    EXPECT_NEAR(at.phase, kPhase, 1e-9);
    // Each phase's variance takes the pooled offset's (std 1e-12 / 2) times its lag along.
    double info = 0;
    for (double c : centres) {
        const double lag = 2 * kPi * (2 * kLength - 0.5 - c);
        info += 1.0 / (0.001 * 0.001 + lag * lag * 0.25e-24);
    }
    EXPECT_NEAR(at.phase_std, 1.0 / std::sqrt(info), 1e-12);
    EXPECT_EQ(at.flags & NALVOR_FLAG_INCONSISTENT, 0);
    EXPECT_NEAR(at.freq_offset, kOffset, 1e-15);
    EXPECT_NE(plain.flags & NALVOR_FLAG_INCONSISTENT, 0);
    EXPECT_NE(NalvorCombineEstimatesAt(blocks.data(), nullptr, 4, &at), 0);
    // The window's combination finds the same centres from the pieces' lengths.
    NalvorEstimate window{};
    ASSERT_EQ(NalvorCombineWindow(blocks.data(), 4, &window), 0);
    EXPECT_NEAR(window.phase, kPhase, 1e-9);
    EXPECT_EQ(window.flags & NALVOR_FLAG_INCONSISTENT, 0);
}

TEST(Combine, FlagsBlocksThatDisagree) {
    const std::vector<NalvorEstimate> blocks = {Block(1.0, 0.01, 0.0, 0.01, 1.0, 0.01),
                                                Block(2.0, 0.01, 0.0, 0.01, 1.0, 0.01)};
    NalvorEstimate out{};
    ASSERT_EQ(NalvorCombineEstimates(blocks.data(), 2, &out), 0);
    EXPECT_NE(out.flags & NALVOR_FLAG_INCONSISTENT, 0);
    EXPECT_NEAR(out.time, 1.5, 1e-12);
    EXPECT_NEAR(out.time_std, std::sqrt(5000.0) * 0.01 / std::sqrt(2.0), 1e-9);
}

TEST(Arguments, AreRefusedWithAReason) {
    const SSequence s = Make({0, 0, 0, 0, 0.01, 0.01}, 4, 1);
    std::vector<NalvorTrackPoint> t(4);
    const std::vector<double> backwards = {0, 1, 1, 2};
    NalvorTwoPart two{};
    const struct {
        const char* m_Name;
        int m_nStatus;
    } rows[] = {
        {"null blocks", NalvorTrackBlocks(nullptr, s.m_Times.data(), 4, t.data())},
        {"no blocks", NalvorTrackBlocks(s.m_Blocks.data(), s.m_Times.data(), 0, t.data())},
        {"times not increasing", NalvorTrackBlocks(s.m_Blocks.data(), backwards.data(), 4, t.data())},
        {"combine nothing", NalvorCombineEstimates(s.m_Blocks.data(), 0, nullptr)},
        {"mean of nothing", NalvorCircularMean(s.m_Times.data(), nullptr, 0, nullptr, nullptr)},
        {"two parts, no output", NalvorCombineTwoPart(&s.m_Blocks[0], &s.m_Blocks[1], 0, 0, 1, nullptr)},
        {"two parts, infinite correction", NalvorCombineTwoPart(&s.m_Blocks[0], &s.m_Blocks[1], INFINITY, 0, 1, &two)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.m_nStatus, 1) << row.m_Name;
    }
    EXPECT_EQ(NalvorTrackBlocks(s.m_Blocks.data(), backwards.data(), 4, t.data()), 1);
    EXPECT_STRNE(NalvorAnalysisLastError(), "");
}

// Worked by hand: the reference corrected to (1.75, 0.2, 1.0), the change
// (0.25, -0.1, 3), stds sqrt(0.03^2 + 0.04^2) = 0.05 and, for the ratio,
// 3 sqrt(0.1^2 + 0.05^2).
TEST(TwoPart, CorrectsTheReferenceAndAddsTheStdsInQuadrature) {
    NalvorEstimate ref{}, meas{};
    ref.time = 1.5, ref.phase = 0.3, ref.gain = 2.0;
    ref.time_std = 0.03, ref.phase_std = 0.04, ref.gain_std = 0.2;
    meas.time = 2.0, meas.phase = 0.1, meas.gain = 3.0;
    meas.time_std = 0.04, meas.phase_std = 0.03, meas.gain_std = 0.15;
    NalvorTwoPart r{};
    ASSERT_EQ(NalvorCombineTwoPart(&ref, &meas, 0.25, -0.1, 0.5, &r), 0) << NalvorAnalysisLastError();
    EXPECT_DOUBLE_EQ(r.ref_time, 1.75);
    EXPECT_DOUBLE_EQ(r.ref_phase, 0.2);
    EXPECT_DOUBLE_EQ(r.ref_gain, 1.0);
    EXPECT_DOUBLE_EQ(r.ref_gain_std, 0.1);
    EXPECT_DOUBLE_EQ(r.time_diff, 0.25);
    EXPECT_DOUBLE_EQ(r.phase_diff, -0.1);
    EXPECT_DOUBLE_EQ(r.gain_ratio, 3.0);
    EXPECT_DOUBLE_EQ(r.time_diff_std, 0.05);
    EXPECT_DOUBLE_EQ(r.phase_diff_std, 0.05);
    EXPECT_DOUBLE_EQ(r.gain_ratio_std, 3.0 * std::sqrt(0.0125));
    meas.time_std = NAN; // an estimate without stds
    ASSERT_EQ(NalvorCombineTwoPart(&ref, &meas, 0, 0, 1, &r), 0);
    EXPECT_TRUE(std::isnan(r.time_diff_std));
    EXPECT_DOUBLE_EQ(r.phase_diff_std, 0.05);
}

} // namespace
