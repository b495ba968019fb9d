// The rules the doors share, through the analysis library's C interface:
// block layout and times, window pieces, the method choice and the memory of
// an estimate, each against layouts and figures worked out by hand.
#include "nalvor_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct SSpan {
    std::int64_t m_nStart, m_nSamples;
};

std::vector<SSpan> Spans(const std::vector<NalvorBlock>& a_Blocks) {
    std::vector<SSpan> out;
    for (const NalvorBlock& b : a_Blocks)
        out.push_back({b.start, b.samples});
    return out;
}

bool operator==(const SSpan& a_A, const SSpan& a_B) {
    return a_A.m_nStart == a_B.m_nStart && a_A.m_nSamples == a_B.m_nSamples;
}

std::vector<NalvorBlock> Lay(std::int64_t a_nTotal, std::int64_t a_nBlock, std::int64_t a_nHop, double a_fRate = 0) {
    std::int64_t count = -1;
    EXPECT_EQ(NalvorLayBlocks(a_nTotal, a_nBlock, a_nHop, a_fRate, nullptr, 0, &count), NALVOR_OK);
    std::vector<NalvorBlock> blocks(static_cast<std::size_t>(count));
    std::int64_t again = -1;
    EXPECT_EQ(NalvorLayBlocks(a_nTotal, a_nBlock, a_nHop, a_fRate, blocks.data(), count, &again), NALVOR_OK);
    EXPECT_EQ(again, count);
    return blocks;
}

struct SLayoutRow {
    std::int64_t m_nTotal, m_nBlock, m_nHop;
    std::vector<SSpan> m_Expected;
};

TEST(BlockLayout, WholeBlocksEveryHopAndAShortLastOneOfHalfABlockOrMore) {
    const SLayoutRow rows[] = {
        {100, 25, 25, {{0, 25}, {25, 25}, {50, 25}, {75, 25}}},            // exact fit, no short block
        {112, 25, 25, {{0, 25}, {25, 25}, {50, 25}, {75, 25}}},            // 12 left: 2 * 12 < 25, left out
        {113, 25, 25, {{0, 25}, {25, 25}, {50, 25}, {75, 25}, {100, 13}}}, // 13 left: 2 * 13 >= 25, kept
        {100, 40, 20, {{0, 40}, {20, 40}, {40, 40}, {60, 40}, {80, 20}}},  // overlapping; 20 is exactly half
        {100, 30, 50, {{0, 30}, {50, 30}}},                                // gaps; the next start 100 is the end
        {10, 10, 3, {{0, 10}, {3, 7}}},                                    // the rest from 3, 7 of 10, is kept
        {7, 7, 1, {{0, 7}, {1, 6}}},                                       // hop 1: 6 of 7 kept
    };
    for (const SLayoutRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.m_nTotal << "/" << r.m_nBlock << "/" << r.m_nHop);
        const std::vector<SSpan> got = Spans(Lay(r.m_nTotal, r.m_nBlock, r.m_nHop));
        EXPECT_EQ(got.size(), r.m_Expected.size());
        for (std::size_t i = 0; i < std::min(got.size(), r.m_Expected.size()); ++i)
            EXPECT_TRUE(got[i] == r.m_Expected[i])
                << "block " << i << ": " << got[i].m_nStart << "+" << got[i].m_nSamples;
    }
}

TEST(BlockLayout, TimesAreCentresInSecondsOrInHops) {
    for (const NalvorBlock& b : Lay(113, 25, 25, 1000.0))
        EXPECT_DOUBLE_EQ(b.time, (static_cast<double>(b.start) + static_cast<double>(b.samples) / 2) / 1000.0);
    const std::vector<NalvorBlock> hops = Lay(100, 40, 20, NAN);
    EXPECT_DOUBLE_EQ(hops[0].time, 1.0); // centre 20, hop 20
    EXPECT_DOUBLE_EQ(hops[4].time, 4.5); // the short block 80..100: centre 90
    double t = 0;
    ASSERT_EQ(NalvorBlockTime(80, 20, 0, 20, &t), NALVOR_OK);
    EXPECT_EQ(t, hops[4].time); // the same double for a stream that asks block by block
}

TEST(BlockLayout, AStreamAskingForItsLastBlockGetsTheSameBlocks) {
    // A stream lays whole blocks while they fit and asks for the last one.
    for (const std::int64_t total : {100, 112, 113, 137}) {
        std::vector<SSpan> stream;
        std::int64_t start = 0;
        for (; start + 25 <= total; start += 20)
            stream.push_back({start, 25});
        std::int64_t rest = -1;
        ASSERT_EQ(NalvorShortBlock(start, total, 25, &rest), NALVOR_OK);
        if (rest > 0)
            stream.push_back({start, rest});
        const std::vector<SSpan> laid = Spans(Lay(total, 25, 20));
        ASSERT_EQ(stream.size(), laid.size()) << total;
        for (std::size_t i = 0; i < laid.size(); ++i)
            EXPECT_TRUE(stream[i] == laid[i]) << total << " block " << i;
    }
}

TEST(BlockLayout, ALongLayoutIsCountedWithoutBeingLaid) {
    // 2^46 blocks of 16 samples: counted, and only the blocks asked for formed.
    const std::int64_t total = std::int64_t{1} << 50;
    std::int64_t count = 0;
    NalvorBlock last[1]{};
    ASSERT_EQ(NalvorLayBlocks(total, 16, 16, 0, nullptr, 0, &count), NALVOR_OK);
    EXPECT_EQ(count, std::int64_t{1} << 46);
    ASSERT_EQ(NalvorLayBlocks(total + 9, 16, 16, 0, last, 1, &count), NALVOR_OK);
    EXPECT_EQ(count, (std::int64_t{1} << 46) + 1); // 9 of 16 left: a short last block
    ASSERT_EQ(NalvorLayBlocks(INT64_MAX, 1, INT64_MAX, 0, nullptr, 0, &count), NALVOR_OK);
    EXPECT_EQ(count, 1); // a hop past the end: one block, no overflow
}

TEST(BlockLayout, RefusalsCarryTheirKind) {
    std::int64_t count = 0;
    NalvorBlock one{};
    EXPECT_EQ(NalvorLayBlocks(100, 0, 10, 0, nullptr, 0, &count), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorAnalysisLastStatus(), NALVOR_ERROR_ARGUMENT);
    EXPECT_STRNE(NalvorAnalysisLastError(), "");
    EXPECT_EQ(NalvorLayBlocks(100, 10, 0, 0, nullptr, 0, &count), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorLayBlocks(100, 101, 10, 0, nullptr, 0, &count), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorLayBlocks(100, 10, 10, -1.0, nullptr, 0, &count), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorLayBlocks(100, 10, 10, 0, nullptr, 1, &count), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorLayBlocks(100, 10, 10, 0, &one, 1, nullptr), NALVOR_ERROR_ARGUMENT);
    const std::int64_t tooLong = std::int64_t{NALVOR_MAX_ESTIMATE_LENGTH} + 1;
    EXPECT_EQ(NalvorLayBlocks(tooLong * 2, tooLong, tooLong, 0, nullptr, 0, &count), NALVOR_ERROR_LIMIT);
    EXPECT_EQ(NalvorAnalysisLastStatus(), NALVOR_ERROR_LIMIT);
    // A capacity below the count copies that many and still tells the count.
    ASSERT_EQ(NalvorLayBlocks(100, 10, 10, 0, &one, 1, &count), NALVOR_OK);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(one.start, 0);
    EXPECT_EQ(one.samples, 10);
}

TEST(BlockLayout, EachThreadKeepsItsOwnFailure) {
    // Two threads fail with different kinds, one after the other; each still
    // reads its own kind and message, not the other's.
    int kinds[2] = {-1, -1};
    std::string why[2];
    std::thread first([&] {
        std::int64_t count = 0;
        NalvorLayBlocks(100, 0, 1, 0, nullptr, 0, &count);
        std::thread second([&] {
            NalvorEstimateMemory(std::int64_t{NALVOR_MAX_ESTIMATE_LENGTH} + 1, &count, &count);
            kinds[1] = NalvorAnalysisLastStatus();
            why[1] = NalvorAnalysisLastError();
        });
        second.join();
        kinds[0] = NalvorAnalysisLastStatus();
        why[0] = NalvorAnalysisLastError();
    });
    first.join();
    EXPECT_EQ(kinds[0], NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(kinds[1], NALVOR_ERROR_LIMIT);
    EXPECT_NE(why[0], why[1]);
}

std::vector<NalvorBlock> Split(std::int64_t a_nCount, std::int64_t a_nLimit) {
    std::int64_t pieces = 0;
    EXPECT_EQ(NalvorSplitWindow(a_nCount, a_nLimit, nullptr, 0, &pieces), NALVOR_OK);
    std::vector<NalvorBlock> out(static_cast<std::size_t>(pieces));
    EXPECT_EQ(NalvorSplitWindow(a_nCount, a_nLimit, out.data(), pieces, &pieces), NALVOR_OK);
    return out;
}

TEST(WindowSplit, TheFewestEqualPiecesAtFloorOfITimesCountOverPieces) {
    struct SRow {
        std::int64_t m_nCount, m_nLimit;
        std::vector<std::int64_t> m_Starts; // and the count at the end
    };
    const SRow rows[] = {
        {10, 10, {0, 10}},
        {11, 10, {0, 5, 11}},      // 2 pieces: floor(11/2) = 5
        {30, 10, {0, 10, 20, 30}}, // exact
        {31, 10, {0, 7, 15, 23, 31}},
        {1, 0, {0, 1}},
        {std::int64_t{NALVOR_MAX_ESTIMATE_LENGTH} + 1, 0, {0, 4194304, 8388609}},
    };
    for (const SRow& r : rows) {
        const std::vector<NalvorBlock> pieces = Split(r.m_nCount, r.m_nLimit);
        ASSERT_EQ(pieces.size() + 1, r.m_Starts.size()) << r.m_nCount;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].start, r.m_Starts[i]) << r.m_nCount << " piece " << i;
            EXPECT_EQ(pieces[i].start + pieces[i].samples, r.m_Starts[i + 1]) << r.m_nCount << " piece " << i;
        }
    }
    // A window of 2^40 samples: floor(i * count / pieces) without overflow.
    const std::int64_t huge = std::int64_t{1} << 40;
    const std::vector<NalvorBlock> pieces = Split(huge + 3, 0);
    ASSERT_EQ(pieces.size(), 131073u); // 2^40 / 2^23 = 131072 whole, and 3 more samples
    EXPECT_EQ(pieces.back().start + pieces.back().samples, huge + 3);
    for (const NalvorBlock& p : pieces)
        EXPECT_LE(p.samples, NALVOR_MAX_ESTIMATE_LENGTH);
}

TEST(WindowSplit, OnePieceIsItsOwnEstimateAndSeveralAreCombined) {
    NalvorEstimate one{};
    one.time = 1.25;
    one.phase = 0.5;
    one.gain = 2;
    one.time_std = one.phase_std = one.gain_std = 0.1;
    one.samples_used = 100;
    NalvorEstimate out{};
    ASSERT_EQ(NalvorCombineWindow(&one, 1, &out), NALVOR_OK);
    EXPECT_EQ(0, std::memcmp(&out, &one, sizeof one));
    const NalvorEstimate two[] = {one, one};
    ASSERT_EQ(NalvorCombineWindow(two, 2, &out), NALVOR_OK);
    EXPECT_NEAR(out.time_std, 0.1 / std::sqrt(2.0), 1e-12); // inverse-variance weighted: std / sqrt(2)
    EXPECT_EQ(out.samples_used, 200);
    EXPECT_EQ(NalvorCombineWindow(two, 0, &out), NALVOR_ERROR_ARGUMENT);
}

TEST(MethodChoice, TheTableOfMethodsAndPasses) {
    struct SRow {
        int m_nRequested, m_nPasses, m_nStatus, m_nChosen;
    };
    const SRow rows[] = {
        {NALVOR_METHOD_DEFAULT, 3, NALVOR_OK, NALVOR_METHOD_REFINED},
        {NALVOR_METHOD_DEFAULT, 0, NALVOR_OK, NALVOR_METHOD_EXPORT},
        {NALVOR_METHOD_DEFAULT, 5, NALVOR_OK, NALVOR_METHOD_EXPORT},
        {NALVOR_METHOD_REFINED, 3, NALVOR_OK, NALVOR_METHOD_REFINED},
        {NALVOR_METHOD_REFINED, 2, NALVOR_ERROR_ARGUMENT, -1},
        {NALVOR_METHOD_CORE, 3, NALVOR_OK, NALVOR_METHOD_CORE},
        {NALVOR_METHOD_CORE, 1, NALVOR_OK, NALVOR_METHOD_EXPORT},
        {NALVOR_METHOD_EXPORT, 3, NALVOR_OK, NALVOR_METHOD_EXPORT},
        {NALVOR_METHOD_CORE, -1, NALVOR_ERROR_ARGUMENT, -1},
        {7, 3, NALVOR_ERROR_ARGUMENT, -1},
    };
    for (const SRow& r : rows) {
        int chosen = -1;
        EXPECT_EQ(NalvorChooseMethod(r.m_nRequested, r.m_nPasses, &chosen), r.m_nStatus)
            << r.m_nRequested << "/" << r.m_nPasses;
        EXPECT_EQ(chosen, r.m_nChosen) << r.m_nRequested << "/" << r.m_nPasses;
    }
}

TEST(EstimateMemory, GrowsWithThePowerOfTwoAndBoundsTheEstimatesInFlight) {
    std::int64_t working = 0, cached = 0, working2 = 0, cached2 = 0;
    ASSERT_EQ(NalvorEstimateMemory(65536, &working, &cached), NALVOR_OK);
    ASSERT_EQ(NalvorEstimateMemory(65537, &working2, &cached2), NALVOR_OK);
    // One sample past a power of two doubles the transforms' points.
    EXPECT_EQ(cached2, 2 * cached);
    EXPECT_GT(working2, 2 * working - 65536 * 16);
    // The budget: every estimate in flight with the caller's bytes, plus the caches once.
    int count = 0;
    const std::int64_t caller = 32 * 65536, budget = cached + 3 * (working + caller);
    ASSERT_EQ(NalvorEstimatesInFlight(65536, caller, budget, 64, &count), NALVOR_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(NalvorEstimatesInFlight(65536, caller, budget, 2, &count), NALVOR_OK);
    EXPECT_EQ(count, 2); // no more than the threads
    ASSERT_EQ(NalvorEstimatesInFlight(NALVOR_MAX_ESTIMATE_LENGTH, 0, 1, 8, &count), NALVOR_OK);
    EXPECT_EQ(count, 1); // one runs even when it needs more than the budget
    EXPECT_EQ(NalvorEstimateMemory(0, &working, &cached), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorEstimateMemory(std::int64_t{NALVOR_MAX_ESTIMATE_LENGTH} + 1, &working, &cached),
              NALVOR_ERROR_LIMIT);
}

} // namespace
