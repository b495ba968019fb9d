// Which vector instruction set the primitives use. The choice is made at run
// time from what the processor offers, so one binary runs on any x86 machine
// (SSE2, AVX2 + FMA) or any 64-bit ARM one (NEON); elsewhere only the plain
// C++ code exists. Internal: nothing here is exported from the shared library.
#ifndef NALVOR_PLATFORM_CPU_FEATURES_H
#define NALVOR_PLATFORM_CPU_FEATURES_H

#include <vector>

// The x86 kernels are built with target attributes that GCC and clang both
// honour (simd_target.h), with or without the 64-bit Windows toolchain, which
// assembles aligned vector moves as unaligned ones (mingw-w64.cmake).
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define NALVOR_X86_SIMD 1
#else
#define NALVOR_X86_SIMD 0
#endif

// AArch64 has NEON with doubles in every processor; its kernels need no
// target switch.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define NALVOR_ARM_NEON 1
#else
#define NALVOR_ARM_NEON 0
#endif

namespace nvp {

// The rank of a level orders it within its processor family: each includes
// the ones of lower rank (SSE2 and NEON both have rank 1).
enum class SimdLevel { kScalar = 0, kSse2 = 1, kAvx2Fma = 2, kNeon = 3 };

int SimdRank(SimdLevel a_eLevel);

// Short name for messages and test names: "scalar", "sse2", "avx2fma", "neon".
const char* SimdLevelName(SimdLevel a_eLevel);

// The levels this build has kernels for, lowest rank first.
std::vector<SimdLevel> BuiltSimdLevels();

// The best level that both this build and the processor support.
SimdLevel DetectedSimdLevel();

// Whether the processor and the operating system give AVX-512F: the AVX2 +
// FMA level then runs its convolution on 512-bit vectors, with the same
// results (vec_dispatch.h). False off x86.
bool Avx512Usable();

// The level the primitives use now: the detected one, capped by SetSimdLimit.
SimdLevel ActiveSimdLevel();

// Caps the rank of the level used from now on (tests force each code path
// with it); a limit of rank 2 or more (kAvx2Fma) restores the detected level.
// Not meant to race with running calls.
void SetSimdLimit(SimdLevel a_eLimit);

} // namespace nvp

#endif
