// Each export holds no more vector storage than its algorithm's working
// buffers: the peak of the byte counter during one call equals their sum,
// so a hidden extra copy (or a leak) shows up as a different figure.
#include "nalvor.h"
#include "signals.h"
#include "siglib/alloc_counters.h"
#include "siglib/block_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using VexSigLib::g_nBytesInUse;
using VexSigLib::g_nPeakBytes;

// Peak bytes above the level before a_Call, which must succeed.
std::int64_t PeakOf(const std::function<int()>& a_Call) {
    const std::int32_t nBefore = g_nBytesInUse.load();
    g_nPeakBytes.store(nBefore); // test-only: restart the peak from here
    EXPECT_EQ(a_Call(), 0);
    EXPECT_EQ(g_nBytesInUse.load(), nBefore);
    return static_cast<std::int64_t>(g_nPeakBytes.load()) - nBefore;
}

std::int64_t PowerOfTwoAtOrAbove(std::int64_t a_n) {
    std::int64_t m = 1;
    while (m < a_n)
        m *= 2;
    return m;
}

// Tone estimator on n samples, M = 2^k >= 4n: one spectrum plane of M/4
// complex samples (the four planes are taken in turn), a real buffer of M/2
// doubles for the powers of two of them, and n lags, all alive at the end
// (the refinement passes work inside them).
std::int64_t ToneEstimatorBytes(std::int64_t a_n) {
    const std::int64_t m = PowerOfTwoAtOrAbove(4 * a_n);
    return 16 * (m / 4) + 8 * (m / 2) + 16 * a_n;
}

// Delay estimator on n samples, N = 2^k >= n: a cross buffer of N + N/2
// complex samples and two spectra of N, which go before the tone estimator
// on N runs beside the cross buffer; the power buffer comes after it.
std::int64_t DelayEstimatorBytes(std::int64_t a_n) {
    const std::int64_t n2 = PowerOfTwoAtOrAbove(a_n);
    const std::int64_t cross = 16 * (n2 + n2 / 2);
    return std::max(cross + 16 * n2 + 16 * n2, cross + ToneEstimatorBytes(n2));
}

// Shifter on n samples, filtered in pieces of p = min(n, 2 * kBlockPiece - 1)
// outputs at most: the 65 x 24 coefficient matrix, one 24-tap row, the real
// and imaginary planes of p + 23 doubles and the two convolutions of p + 46
// doubles. Nothing of the signal's length.
std::int64_t ShifterBytes(std::int64_t a_n) {
    const std::int64_t p = std::min<std::int64_t>(a_n, 2 * VexSigLib::kBlockPiece - 1);
    return 65 * 24 * 8 + 24 * 8 + 2 * 8 * (p + 23) + 2 * 8 * (p + 46);
}

TEST(WorkingStorage, EstimatorsHoldOnlyTheirBuffers) {
    for (int n : {1, 50, 1000, 4096, 5000}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        const std::vector<nvtest::cd> a = nvtest::WhiteNoise(n, 11), b = nvtest::WhiteNoise(n, 12);
        const Ipp64fc* pA = reinterpret_cast<const Ipp64fc*>(a.data());
        const Ipp64fc* pB = reinterpret_cast<const Ipp64fc*>(b.data());
        double f = 0, p = 0, g = 0;
        EXPECT_EQ(PeakOf([&] { return Estimate_ml_freq(pA, n, 3, &f, &p); }), ToneEstimatorBytes(n));
        EXPECT_EQ(PeakOf([&] { return EstTimePhaseGain(pA, pB, n, n + 7, &f, &p, &g, 3); }), DelayEstimatorBytes(n));
    }
}

TEST(WorkingStorage, CalibrateHoldsOneEstimateAtATime) {
    const int nRef = 3000, nGap = 100, nLen = 9000; // measurement parts of 5900 samples
    const std::vector<nvtest::cd> a = nvtest::WhiteNoise(nLen, 13), b = nvtest::WhiteNoise(nLen, 14);
    const Ipp64fc* pA = reinterpret_cast<const Ipp64fc*>(a.data());
    const Ipp64fc* pB = reinterpret_cast<const Ipp64fc*>(b.data());
    double o[6];
    const std::int64_t nWant = std::max(DelayEstimatorBytes(nRef), DelayEstimatorBytes(nLen - nRef - nGap));
    EXPECT_EQ(
        PeakOf([&] { return Calibrate(pA, pB, nLen, nLen, nRef, nRef, nGap, o, o + 1, o + 2, o + 3, o + 4, o + 5); }),
        nWant);
    EXPECT_EQ(PeakOf([&] {
                  return Measure(pA, pB, nLen, nLen, nRef, nRef, nGap, 0.0, 0.0, 1.0, o, o + 1, o + 2, o + 3, o + 4,
                                 o + 5);
              }),
              nWant);
}

TEST(WorkingStorage, CorrectorsHoldOnlyTheirBuffers) {
    for (int n : {1, 100, 4096, 10001}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        const std::vector<nvtest::cd> x = nvtest::WhiteNoise(n, 15);
        const Ipp64fc* pX = reinterpret_cast<const Ipp64fc*>(x.data());
        std::vector<Ipp64fc> out(n);
        int nHead = 0, nTail = 0;
        EXPECT_EQ(PeakOf([&] { return ShiftTimePhaseGain(pX, n, 2.3, 0.1, 0.5, out.data(), &nHead, &nTail); }),
                  ShifterBytes(n))
            << n;
        // Compensate shifts the padded signal of n + 2h samples without
        // forming it.
        const int nPad = 31, nPadded = n + 2 * (nPad / 2);
        EXPECT_EQ(PeakOf([&] { return Compensate(pX, n, 2.3, 0.1, 0.5, out.data(), nPad); }), ShifterBytes(nPadded))
            << n;
        // In place, both first copy the signal.
        std::vector<Ipp64fc> inPlace(x.size());
        std::memcpy(inPlace.data(), pX, inPlace.size() * sizeof(Ipp64fc));
        EXPECT_EQ(PeakOf([&] {
                      return ShiftTimePhaseGain(inPlace.data(), n, 2.3, 0.1, 0.5, inPlace.data(), &nHead, &nTail);
                  }),
                  16 * n + ShifterBytes(n))
            << n;
        EXPECT_EQ(PeakOf([&] { return Compensate(inPlace.data(), n, 2.3, 0.1, 0.5, inPlace.data(), nPad); }),
                  16 * n + ShifterBytes(nPadded))
            << n;
    }
}

} // namespace
