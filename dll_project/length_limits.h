// The longest inputs of the exports, as nalvor.h publishes them. Every vector
// a call holds is counted in one signed 32-bit byte counter, so a call whose
// vectors would need more than INT32_MAX bytes at once can never succeed; it
// is refused before anything is allocated or read, instead of failing after
// gigabytes of work. The byte counts below are the peaks of each export's
// vectors; the checks make the published limits the largest lengths that
// both the transforms and the counter take, so a change to what an export
// allocates must move them too.
#ifndef NALVOR_DLL_LENGTH_LIMITS_H
#define NALVOR_DLL_LENGTH_LIMITS_H

#include "nalvor.h"

#include "platform/primitives.h"
#include "siglib/block_pieces.h"
#include "siglib/interp_coef_table.h"

#include <cstdint>

namespace Vex_NALVOR {

constexpr int kMaxEstimateLength = NALVOR_MAX_ESTIMATE_LENGTH;
constexpr int kMaxToneLength = NALVOR_MAX_TONE_LENGTH;
constexpr int kMaxShiftLength = NALVOR_MAX_SHIFT_LENGTH;
constexpr int kMaxCompensateLength = NALVOR_MAX_COMPENSATE_LENGTH;

namespace budget {

constexpr std::int64_t kCounterLimit = INT32_MAX;
constexpr std::int64_t kSample = 16; // bytes of an Ipp64fc
constexpr std::int64_t kReal = 8;

constexpr std::int64_t PowerOfTwoAtOrAbove(std::int64_t a_n) {
    std::int64_t p = 1;
    while (p < a_n)
        p *= 2;
    return p;
}

// Estimate_ml_freq on n samples, M = 2^k >= 4n: one spectrum plane of M/4
// samples, the powers of two planes (M/2 doubles) and n lags; the
// refinement passes live in them.
constexpr std::int64_t ToneBytes(std::int64_t a_n) {
    const std::int64_t m = PowerOfTwoAtOrAbove(4 * a_n);
    return kSample * (m / 4) + kReal * (m / 2) + kSample * a_n;
}

// EstTimePhaseGain: the cross spectrum (1.5 N) and both spectra, then the
// cross spectrum while the tone estimator runs on its N points.
constexpr std::int64_t EstimateBytes(std::int64_t a_n) {
    const std::int64_t n = PowerOfTwoAtOrAbove(a_n);
    const std::int64_t spectra = kSample * (n + n / 2 + 2 * n), tone = kSample * (n + n / 2) + ToneBytes(n);
    return spectra > tone ? spectra : tone;
}

// Lengths whose transforms the FFT takes: the tone search on M >= 4n points,
// and for an estimate on 4N points, N below 2n.
constexpr bool ToneTransformFits(std::int64_t a_n) { return PowerOfTwoAtOrAbove(4 * a_n) <= (1LL << kFftMaxOrder); }
constexpr bool EstimateTransformFits(std::int64_t a_n) { return 8 * a_n <= (1LL << kFftMaxOrder); }
constexpr bool ToneFits(std::int64_t a_n) { return ToneTransformFits(a_n) && ToneBytes(a_n) <= kCounterLimit; }
constexpr bool EstimateFits(std::int64_t a_n) {
    return EstimateTransformFits(a_n) && EstimateBytes(a_n) <= kCounterLimit;
}

// ShiftTimePhaseGain and Compensate filter in pieces of at most
// 2 * kBlockPiece - 1 outputs: the coefficient table with its extra row, one
// filter row, the two planes of a piece and their two convolutions. Nothing
// grows with the signal, except that a call in place first copies its input.
constexpr std::int64_t ShiftBytes(std::int64_t a_n, bool a_bInPlace) {
    const std::int64_t t = VexSigLib::kInterpTaps;
    const std::int64_t p = a_n < 2 * VexSigLib::kBlockPiece - 1 ? a_n : 2 * VexSigLib::kBlockPiece - 1;
    const std::int64_t pieces = kReal * (VexSigLib::kInterpPhases + 1) * t + kReal * t + 2 * kReal * (p + t - 1) +
                                2 * kReal * (p + 2 * (t - 1));
    return pieces + (a_bInPlace ? kSample * a_n : 0);
}

template <class Bytes> constexpr bool IsLongest(Bytes a_Bytes, std::int64_t a_n) {
    return a_Bytes(a_n) <= kCounterLimit && a_Bytes(a_n + 1) > kCounterLimit;
}
template <class Fits> constexpr bool IsLongestFitting(Fits a_Fits, std::int64_t a_n) {
    return a_Fits(a_n) && !a_Fits(a_n + 1);
}

constexpr std::int64_t ShiftInPlace(std::int64_t a_n) { return ShiftBytes(a_n, true); }

static_assert(IsLongestFitting(ToneFits, kMaxToneLength), "NALVOR_MAX_TONE_LENGTH: Estimate_ml_freq");
static_assert(IsLongestFitting(EstimateFits, kMaxEstimateLength), "NALVOR_MAX_ESTIMATE_LENGTH: EstTimePhaseGain");
// The shifters' limit is the longest signal the documented interface takes;
// out of place every such call fits the budget, in place up to
// NALVOR_MAX_IN_PLACE_SHIFT_LENGTH samples.
static_assert(ShiftBytes(kMaxShiftLength, false) <= kCounterLimit, "NALVOR_MAX_SHIFT_LENGTH");
static_assert(kMaxCompensateLength == kMaxShiftLength, "Compensate shifts its padded signal");
static_assert(IsLongest(ShiftInPlace, NALVOR_MAX_IN_PLACE_SHIFT_LENGTH), "NALVOR_MAX_IN_PLACE_SHIFT_LENGTH");

} // namespace budget
} // namespace Vex_NALVOR

#endif
