// Regions of a kernel file whose functions are built for one x86 instruction
// set, with the same per-function target attribute under GCC and clang (clang
// ignores GCC's target pragma):
//
//   #include "everything shared"     (built for the baseline)
//   NALVOR_TARGET_BEGIN_AVX2_FMA
//   #include "the kernels"           (built for AVX2 + FMA)
//   NALVOR_TARGET_END
//
// Why shared headers must come first: an inline function with external
// linkage (FftTwiddleIndex, anything of the standard library) gets one copy
// per translation unit and the linker keeps any one of them; a copy built for
// AVX2 could then run on a processor without it. So everything defined inside
// a region lives in an unnamed namespace (internal linkage, one copy per
// file), and every header with inline functions of external linkage is
// included before the region begins, where its functions keep the baseline
// target; their include guards keep the region from defining them again.
#ifndef NALVOR_PLATFORM_SIMD_TARGET_H
#define NALVOR_PLATFORM_SIMD_TARGET_H

#if defined(__clang__)
#define NALVOR_TARGET_BEGIN_SSE2 _Pragma("clang attribute push(__attribute__((target(\"sse2\"))), apply_to = function)")
#define NALVOR_TARGET_BEGIN_AVX2_FMA                                                                                   \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define NALVOR_TARGET_BEGIN_AVX512F                                                                                    \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx2,fma\"))), apply_to = function)")
#define NALVOR_TARGET_END _Pragma("clang attribute pop")
#else
#define NALVOR_TARGET_BEGIN_SSE2 _Pragma("GCC push_options") _Pragma("GCC target(\"sse2\")")
#define NALVOR_TARGET_BEGIN_AVX2_FMA _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define NALVOR_TARGET_BEGIN_AVX512F _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx2,fma\")")
#define NALVOR_TARGET_END _Pragma("GCC pop_options")
#endif

#endif
