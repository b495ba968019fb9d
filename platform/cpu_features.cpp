// Processor feature detection for the choice of kernels.
#include "cpu_features.h"

#include <atomic>

#if NALVOR_ARM_NEON && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace nvp {

namespace {

SimdLevel Detect() {
#if NALVOR_X86_SIMD
    __builtin_cpu_init();
    // The avx2 and fma bits of GCC's and clang's runtimes already include the
    // check that the operating system saves the 256-bit registers.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return SimdLevel::kAvx2Fma;
    if (__builtin_cpu_supports("sse2"))
        return SimdLevel::kSse2;
#elif NALVOR_ARM_NEON && defined(__linux__)
    // HWCAP_ASIMD: Advanced SIMD (NEON) usable by user code.
    if (getauxval(AT_HWCAP) & (1UL << 1))
        return SimdLevel::kNeon;
#elif NALVOR_ARM_NEON
    return SimdLevel::kNeon;
#endif
    return SimdLevel::kScalar;
}

std::atomic<int> g_nLimitRank{2};

} // namespace

int SimdRank(SimdLevel a_eLevel) {
    switch (a_eLevel) {
    case SimdLevel::kSse2:
    case SimdLevel::kNeon:
        return 1;
    case SimdLevel::kAvx2Fma:
        return 2;
    case SimdLevel::kScalar:
        break;
    }
    return 0;
}

const char* SimdLevelName(SimdLevel a_eLevel) {
    switch (a_eLevel) {
    case SimdLevel::kSse2:
        return "sse2";
    case SimdLevel::kAvx2Fma:
        return "avx2fma";
    case SimdLevel::kNeon:
        return "neon";
    case SimdLevel::kScalar:
        break;
    }
    return "scalar";
}

std::vector<SimdLevel> BuiltSimdLevels() {
#if NALVOR_X86_SIMD
    return {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2Fma};
#elif NALVOR_ARM_NEON
    return {SimdLevel::kScalar, SimdLevel::kNeon};
#else
    return {SimdLevel::kScalar};
#endif
}

SimdLevel DetectedSimdLevel() {
    static const SimdLevel eDetected = Detect();
    return eDetected;
}

bool Avx512Usable() {
#if NALVOR_X86_SIMD
    // As for avx2, GCC's and clang's runtimes check that the operating
    // system saves the 512-bit registers and the mask registers.
    static const bool bUsable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return bUsable;
#else
    return false;
#endif
}

SimdLevel ActiveSimdLevel() {
    const SimdLevel eDetected = DetectedSimdLevel();
    const int nLimit = g_nLimitRank.load(std::memory_order_relaxed);
    if (SimdRank(eDetected) <= nLimit)
        return eDetected;
    // Below the detected level: the only family with two vector levels is x86.
    return NALVOR_X86_SIMD && nLimit >= 1 ? SimdLevel::kSse2 : SimdLevel::kScalar;
}

void SetSimdLimit(SimdLevel a_eLimit) { g_nLimitRank.store(SimdRank(a_eLimit), std::memory_order_relaxed); }

} // namespace nvp
