// Which vector instruction set the primitives use. The choice is made at run
// time from what the processor offers, so one binary runs on any x86 machine;
// elsewhere only the plain C++ code exists. Internal: nothing here is exported
// from the shared library.
#ifndef NALVOR_PLATFORM_CPU_FEATURES_H
#define NALVOR_PLATFORM_CPU_FEATURES_H

// The x86 kernels switch targets with GCC's target pragma, which clang
// ignores: clang builds (the fuzzers) use the plain code. 64-bit Windows is
// left out: GCC there cannot align spilled 32-byte registers on the stack.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN64)
#define NALVOR_X86_SIMD 1
#else
#define NALVOR_X86_SIMD 0
#endif

namespace nvp {

// Ordered: each level includes the ones below it.
enum class SimdLevel { kScalar = 0, kSse2 = 1, kAvx2Fma = 2 };

// The best level that both this build and the processor support.
SimdLevel DetectedSimdLevel();

// The level the primitives use now: the detected one, capped by SetSimdLimit.
SimdLevel ActiveSimdLevel();

// Caps the level used from now on (tests force each code path with it);
// kAvx2Fma restores the detected level. Not meant to race with running calls.
void SetSimdLimit(SimdLevel a_eLimit);

} // namespace nvp

#endif
