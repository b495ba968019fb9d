// The best SIMD level the processor offers, read from the processor itself
// (cpuid and xgetbv on x86, the kernel's hardware capabilities on AArch64)
// rather than through the compiler's run-time library, which is what the
// library's own detection uses.
#ifndef NALVOR_TESTS_PROCESSOR_SIMD_H
#define NALVOR_TESTS_PROCESSOR_SIMD_H

#include "platform/cpu_features.h"

#if NALVOR_X86_SIMD
#include <cpuid.h>
#elif NALVOR_ARM_NEON && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace nvtest {

inline nvp::SimdLevel BestSimdLevelOfProcessor() {
#if NALVOR_X86_SIMD
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return nvp::SimdLevel::kScalar;
    const bool bSse2 = (d >> 26) & 1, bFma = (c >> 12) & 1, bOsXsave = (c >> 27) & 1, bAvx = (c >> 28) & 1;
    bool bAvx2 = false, bOsYmm = false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
        bAvx2 = (b >> 5) & 1;
    if (bOsXsave) { // the system saves the XMM and YMM registers: XCR0 bits 1 and 2
        unsigned nLo = 0, nHi = 0;
        __asm__ volatile("xgetbv" : "=a"(nLo), "=d"(nHi) : "c"(0));
        bOsYmm = (nLo & 6) == 6;
    }
    if (bAvx && bAvx2 && bFma && bOsYmm)
        return nvp::SimdLevel::kAvx2Fma;
    return bSse2 ? nvp::SimdLevel::kSse2 : nvp::SimdLevel::kScalar;
#elif NALVOR_ARM_NEON && defined(__linux__)
    return (getauxval(AT_HWCAP) & (1UL << 1)) ? nvp::SimdLevel::kNeon : nvp::SimdLevel::kScalar; // HWCAP_ASIMD
#elif NALVOR_ARM_NEON
    return nvp::SimdLevel::kNeon;
#else
    return nvp::SimdLevel::kScalar;
#endif
}

// Whether the processor has AVX-512F and the system saves its registers
// (XCR0: the XMM, YMM, mask and both halves of the ZMM registers).
inline bool ProcessorHasAvx512F() {
#if NALVOR_X86_SIMD
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !((c >> 27) & 1))
        return false;
    unsigned nLo = 0, nHi = 0; // OSXSAVE (checked above): xgetbv is there
    __asm__ volatile("xgetbv" : "=a"(nLo), "=d"(nHi) : "c"(0));
    if ((nLo & 0xE6) != 0xE6)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 16) & 1);
#else
    return false;
#endif
}

} // namespace nvtest

#endif
