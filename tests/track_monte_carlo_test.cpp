// Tracks of real block estimates on constructed captures, many times over
// with fixed seeds: the drift summary's rate stds against the rates' own
// spread, for blocks that overlap by none, half and three quarters.
#include "nalvor_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;

// a = s + noise, b = g e^(j phi) s(m - 3) + noise, s white complex Gaussian
// of unit power: a whole-sample delay is exact for any signal.
struct SPair {
    std::vector<Ipp64fc> m_A, m_B;
};

SPair StaticPair(int a_n, double a_fSnrDb, std::mt19937_64& a_Rng) {
    std::normal_distribution<double> g(0.0, std::sqrt(0.5));
    const double fNoise = std::pow(10.0, -a_fSnrDb / 20.0);
    const cd path = std::polar(0.8, 0.6);
    std::vector<cd> s(static_cast<std::size_t>(a_n) + 3);
    for (cd& v : s)
        v = cd(g(a_Rng), g(a_Rng));
    SPair p;
    for (int m = 0; m < a_n; ++m) {
        const cd a = s[m + 3] + fNoise * cd(g(a_Rng), g(a_Rng));
        const cd b = path * s[m] + 0.8 * fNoise * cd(g(a_Rng), g(a_Rng));
        p.m_A.push_back(Ipp64fc{a.real(), a.imag()});
        p.m_B.push_back(Ipp64fc{b.real(), b.imag()});
    }
    return p;
}

struct SRates {
    double m_fDelay, m_fDelayStd, m_fPhase, m_fPhaseStd, m_fOldDelayStd, m_fOldPhaseStd;
};

// Blocks of a_nBlock samples every a_nHop, times their centres in samples.
SRates TrackOf(const SPair& a_P, int a_nBlock, int a_nHop) {
    std::vector<NalvorEstimate> est;
    std::vector<double> times;
    for (int start = 0; start + a_nBlock <= static_cast<int>(a_P.m_A.size()); start += a_nHop) {
        NalvorEstimate e{};
        EXPECT_EQ(NalvorEstimateRefined(&a_P.m_A[start], &a_P.m_B[start], a_nBlock, &e), 0);
        est.push_back(e);
        times.push_back(start + 0.5 * a_nBlock);
    }
    const int n = static_cast<int>(est.size());
    std::vector<NalvorTrackPoint> track(est.size());
    EXPECT_EQ(NalvorTrackBlocks(est.data(), times.data(), n, track.data()), 0);
    NalvorDriftSummary s{}, old{};
    EXPECT_EQ(NalvorSummarizeDriftOverlapped(est.data(), times.data(), track.data(), n, 1.0, &s), 0);
    EXPECT_EQ(NalvorSummarizeDrift(est.data(), times.data(), track.data(), n, &old), 0);
    return {s.delay_rate, s.delay_rate_std, s.phase_rate, s.phase_rate_std, old.delay_rate_std, old.phase_rate_std};
}

struct SHopRow {
    const char* m_pName;
    int m_nDivisor; // hop = block / divisor
};

class OverlappedTrack : public testing::TestWithParam<SHopRow> {};

// 200 tracks of a static path (rates 0) resolve the ratio of the rates'
// rms to their reported std to about 5 %. Blocks sharing samples share
// noise: the rates' stds must say so, where the independent fit's are too
// small by about sqrt(divisor) for a line through many blocks.
TEST_P(OverlappedTrack, RateStdsMatchTheRatesSpread) {
    constexpr int kBlock = 1024, kBlocks = 16, kTrials = 200;
    const int hop = kBlock / GetParam().m_nDivisor;
    std::mt19937_64 rng(2024 + GetParam().m_nDivisor);
    double sumD2 = 0, sumP2 = 0, sumSd2 = 0, sumSp2 = 0, sumOldSd2 = 0;
    for (int t = 0; t < kTrials; ++t) {
        const SRates r = TrackOf(StaticPair(kBlock * kBlocks, 10.0, rng), kBlock, hop);
        sumD2 += r.m_fDelay * r.m_fDelay;
        sumP2 += r.m_fPhase * r.m_fPhase;
        sumSd2 += r.m_fDelayStd * r.m_fDelayStd;
        sumSp2 += r.m_fPhaseStd * r.m_fPhaseStd;
        sumOldSd2 += r.m_fOldDelayStd * r.m_fOldDelayStd;
    }
    const double fDelay = std::sqrt(sumD2 / sumSd2), fPhase = std::sqrt(sumP2 / sumSp2);
    EXPECT_GT(fDelay, 0.8);
    EXPECT_LT(fDelay, 1.25);
    EXPECT_GT(fPhase, 0.8);
    EXPECT_LT(fPhase, 1.25);
    const double fOld = std::sqrt(sumD2 / sumOldSd2);
    if (GetParam().m_nDivisor == 1)
        EXPECT_NEAR(fOld, fDelay, 1e-9 * fDelay) << "without overlap the two summaries agree";
    else
        EXPECT_GT(fOld, 1.1 * fDelay) << "the independent fit's std was not too small: the case tests nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, OverlappedTrack,
                         testing::Values(SHopRow{"hop_block", 1}, SHopRow{"hop_half", 2}, SHopRow{"hop_quarter", 4}),
                         [](const testing::TestParamInfo<SHopRow>& a_I) { return a_I.param.m_pName; });

// A path that steps part way through block kAt: from sample a_nAt on, b's
// phase is a_fPhaseStep further, its delay a_nDelayStep samples longer and
// its gain a_fGainStep times; throughout, b runs a_fOffset cycles per
// sample ahead of a (a steady phase drift). White signal, whole-sample
// delays: exact.
struct SStep {
    const char* m_pName;
    double m_fPhaseStep;
    int m_nDelayStep;
    double m_fGainStep;
};

SPair SteppedPair(int a_n, int a_nAt, const SStep& a_S, double a_fOffset, std::mt19937_64& a_Rng) {
    std::normal_distribution<double> g(0.0, std::sqrt(0.5));
    const double fNoise = 0.1; // 20 dB
    std::vector<cd> s(static_cast<std::size_t>(a_n) + 8);
    for (cd& v : s)
        v = cd(g(a_Rng), g(a_Rng));
    SPair p;
    for (int m = 0; m < a_n; ++m) {
        const bool after = m >= a_nAt;
        const int delay = 3 + (after ? a_S.m_nDelayStep : 0);
        const cd path = std::polar(0.8 * (after ? a_S.m_fGainStep : 1.0),
                                   0.6 + (after ? a_S.m_fPhaseStep : 0.0) + 6.283185307179586 * a_fOffset * m);
        const cd a = s[m + 4] + fNoise * cd(g(a_Rng), g(a_Rng));
        const cd b = path * s[m + 4 - delay] + 0.8 * fNoise * cd(g(a_Rng), g(a_Rng));
        p.m_A.push_back(Ipp64fc{a.real(), a.imag()});
        p.m_B.push_back(Ipp64fc{b.real(), b.imag()});
    }
    return p;
}

class ChangeInBlock : public testing::TestWithParam<SStep> {};

// 24 tracks, each with its step at 0.37 of block 7 of 16: that block alone
// is flagged, the change placed within an eighth of it (the stretches of a
// 4096-sample overlap), no jump elsewhere, two courses; the phase rate (the
// offset's 2 pi 2e-6 rad a sample) and the delay rate (0) stay unbiased: each
// within 4.5 of its std, their mean over the tracks within 0.6.
TEST_P(ChangeInBlock, IsFlaggedPlacedAndKeptOutOfTheRates) {
    constexpr int kBlock = 4096, kBlocks = 16, kAt = 7, kRuns = 24;
    constexpr double kOffset = 2e-6;
    const int at = kAt * kBlock + static_cast<int>(0.37 * kBlock);
    std::mt19937_64 rng(77);
    double sumPhase = 0, sumDelay = 0;
    for (int run = 0; run < kRuns; ++run) {
        const SPair p = SteppedPair(kBlock * kBlocks, at, GetParam(), kOffset, rng);
        std::vector<NalvorEstimate> est(kBlocks);
        std::vector<double> times(kBlocks);
        for (int i = 0; i < kBlocks; ++i) {
            ASSERT_EQ(NalvorEstimateRefined(&p.m_A[i * kBlock], &p.m_B[i * kBlock], kBlock, &est[i]), 0)
                << NalvorAnalysisLastError();
            times[i] = i * kBlock + 0.5 * kBlock;
            ASSERT_EQ((est[i].flags & NALVOR_FLAG_CHANGE_WITHIN) != 0, i == kAt)
                << "run " << run << " block " << i << " flags " << est[i].flags << " time " << est[i].time << " coh "
                << est[i].coherence;
        }
        EXPECT_NEAR(est[kAt].change_at, at - kAt * kBlock, kBlock / 8 + 8) << "run " << run;
        std::vector<NalvorTrackPoint> track(kBlocks);
        ASSERT_EQ(NalvorTrackBlocks(est.data(), times.data(), kBlocks, track.data()), 0);
        NalvorDriftSummary s{};
        ASSERT_EQ(NalvorSummarizeDriftOverlapped(est.data(), times.data(), track.data(), kBlocks, 1.0, &s), 0);
        EXPECT_EQ(s.phase_jumps + s.delay_jumps, 0) << "run " << run;
        EXPECT_EQ(s.courses, 2) << "run " << run;
        const double phaseZ = (s.phase_rate - 6.283185307179586 * kOffset) / s.phase_rate_std;
        const double delayZ = s.delay_rate / s.delay_rate_std;
        EXPECT_LT(std::fabs(phaseZ), 4.5) << "run " << run;
        EXPECT_LT(std::fabs(delayZ), 4.5) << "run " << run;
        sumPhase += phaseZ;
        sumDelay += delayZ;
    }
    EXPECT_LT(std::fabs(sumPhase / kRuns), 0.6);
    EXPECT_LT(std::fabs(sumDelay / kRuns), 0.6);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeInBlock,
                         testing::Values(SStep{"phase_90_degrees", 1.5707963267948966, 0, 1.0},
                                         SStep{"phase_180_degrees", 3.141592653589793, 0, 1.0},
                                         SStep{"delay_one_sample", 0.0, 1, 1.0},
                                         SStep{"gain_up_20_percent", 0.0, 0, 1.2}),
                         [](const testing::TestParamInfo<SStep>& a_I) { return a_I.param.m_pName; });

// A signal that comes and goes within the capture (a burst: on for the
// first 40 %, then 30 dB down) on a static path is no change: 200 captures
// at 0 and 20 dB, none flagged.
TEST(ChangeInBlock, ABurstIsNotAChange) {
    constexpr int kN = 4096, kTrials = 100;
    std::mt19937_64 rng(91);
    std::normal_distribution<double> g(0.0, std::sqrt(0.5));
    int flagged = 0;
    for (double fNoise : {1.0, 0.1})
        for (int t = 0; t < kTrials; ++t) {
            std::vector<cd> s(kN + 3);
            for (std::size_t m = 0; m < s.size(); ++m)
                s[m] = (m < 0.4 * kN ? 1.0 : 0.03) * cd(g(rng), g(rng));
            std::vector<Ipp64fc> a(kN), b(kN);
            for (int m = 0; m < kN; ++m) {
                const cd za = s[m + 3] + fNoise * cd(g(rng), g(rng));
                const cd zb = std::polar(0.8, 0.6) * s[m] + 0.8 * fNoise * cd(g(rng), g(rng));
                a[m] = Ipp64fc{za.real(), za.imag()};
                b[m] = Ipp64fc{zb.real(), zb.imag()};
            }
            NalvorEstimate e{};
            ASSERT_EQ(NalvorEstimateRefined(a.data(), b.data(), kN, &e), 0);
            flagged += (e.flags & NALVOR_FLAG_CHANGE_WITHIN) != 0;
        }
    EXPECT_EQ(flagged, 0);
}

} // namespace
