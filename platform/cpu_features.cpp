// Processor feature detection for the choice of kernels.
#include "cpu_features.h"

#include <atomic>

namespace nvp {

namespace {

SimdLevel Detect() {
#if NALVOR_X86_SIMD
    __builtin_cpu_init();
    // GCC's avx2 and fma bits already include the check that the operating
    // system saves the 256-bit registers.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return SimdLevel::kAvx2Fma;
    if (__builtin_cpu_supports("sse2"))
        return SimdLevel::kSse2;
#endif
    return SimdLevel::kScalar;
}

std::atomic<int> g_nLimit{static_cast<int>(SimdLevel::kAvx2Fma)};

} // namespace

SimdLevel DetectedSimdLevel() {
    static const SimdLevel eDetected = Detect();
    return eDetected;
}

SimdLevel ActiveSimdLevel() {
    const int nDetected = static_cast<int>(DetectedSimdLevel());
    const int nLimit = g_nLimit.load(std::memory_order_relaxed);
    return static_cast<SimdLevel>(nLimit < nDetected ? nLimit : nDetected);
}

void SetSimdLimit(SimdLevel a_eLimit) { g_nLimit.store(static_cast<int>(a_eLimit), std::memory_order_relaxed); }

} // namespace nvp
