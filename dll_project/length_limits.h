// The longest inputs of the exports, as nalvor.h publishes them. Every vector
// a call holds is counted in one signed 32-bit byte counter, so a call whose
// vectors would need more than INT32_MAX bytes at once can never succeed; it
// is refused before anything is allocated or read, instead of failing after
// gigabytes of work. The byte counts below are the peaks of each export's
// vectors; the checks make the published limits the largest lengths whose
// peak fits, so a change to what an export allocates must move them too.
#ifndef NALVOR_DLL_LENGTH_LIMITS_H
#define NALVOR_DLL_LENGTH_LIMITS_H

#include "nalvor.h"

#include "siglib/interp_coef_table.h"

#include <cstdint>

namespace Vex_NALVOR {

constexpr int kMaxEstimateLength = NALVOR_MAX_ESTIMATE_LENGTH;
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

// Estimate_ml_freq: signal, spectrum and magnitudes of the M-point transform,
// then the pass buffers of n samples.
constexpr std::int64_t ToneBytes(std::int64_t a_n) {
    const std::int64_t m = PowerOfTwoAtOrAbove(4 * a_n);
    return (2 * kSample + kReal) * m + (kReal + kSample) * a_n;
}

// EstTimePhaseGain: the cross spectrum (1.5 N) and both spectra, held while
// the tone estimator runs on the N-point cross spectrum.
constexpr std::int64_t EstimateBytes(std::int64_t a_n) {
    const std::int64_t n = PowerOfTwoAtOrAbove(a_n);
    return kSample * (n + n / 2 + 2 * n) + ToneBytes(n);
}

// ShiftTimePhaseGain: the result, the coefficient table with its extra row,
// and the interpolator's staged input, filter row, real and imaginary parts
// and their convolutions, up to 2 * (taps - 1) samples longer.
constexpr std::int64_t ShiftBytes(std::int64_t a_n) {
    const std::int64_t t = VexSigLib::kInterpTaps;
    const std::int64_t table = kReal * (VexSigLib::kInterpPhases + 1) * t;
    return kSample * a_n + table + kSample * (a_n + t - 1) + kReal * t + kSample * (a_n + t - 1) +
           kSample * (a_n + 2 * (t - 1));
}

// Compensate: the padded copy and the result, then the shift of P samples.
constexpr std::int64_t CompensateBytes(std::int64_t a_nPadded) {
    return 2 * kSample * a_nPadded + ShiftBytes(a_nPadded);
}

template <class Bytes> constexpr bool IsLongest(Bytes a_Bytes, std::int64_t a_n) {
    return a_Bytes(a_n) <= kCounterLimit && a_Bytes(a_n + 1) > kCounterLimit;
}

static_assert(IsLongest(ToneBytes, kMaxEstimateLength), "NALVOR_MAX_ESTIMATE_LENGTH: Estimate_ml_freq");
static_assert(IsLongest(EstimateBytes, kMaxEstimateLength), "NALVOR_MAX_ESTIMATE_LENGTH: EstTimePhaseGain");
static_assert(IsLongest(ShiftBytes, kMaxShiftLength), "NALVOR_MAX_SHIFT_LENGTH");
static_assert(IsLongest(CompensateBytes, kMaxCompensateLength), "NALVOR_MAX_COMPENSATE_LENGTH");

} // namespace budget
} // namespace Vex_NALVOR

#endif
