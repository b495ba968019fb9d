// Real vectors of doubles for the convolution: plain, SSE2 (2 lanes), AVX2
// with FMA (4 lanes) and NEON (2 lanes, fused). Each translation unit
// includes only what it is built for (NALVOR_REAL_SSE2 / NALVOR_REAL_AVX2 /
// NALVOR_REAL_NEON select the vector types).
#ifndef NALVOR_PLATFORM_SIMD_REAL_H
#define NALVOR_PLATFORM_SIMD_REAL_H

#if defined(NALVOR_REAL_SSE2)
#include <emmintrin.h>
#elif defined(NALVOR_REAL_AVX2)
#include <immintrin.h>
#elif defined(NALVOR_REAL_NEON)
#include <arm_neon.h>
#endif

namespace nvp {
namespace {

struct RScalar {
    static constexpr int kW = 1;
    using T = double;
    static T Zero() { return 0.0; }
    static T Set1(double a_f) { return a_f; }
    static T Load(const double* a_p) { return *a_p; }
    static void Store(double* a_p, T a_V) { *a_p = a_V; }
    static T Add(T a_A, T a_B) { return a_A + a_B; }
    static T MulAdd(T a_A, T a_B, T a_C) { return a_A * a_B + a_C; }
};

#if defined(NALVOR_REAL_SSE2)
struct RSse2 {
    static constexpr int kW = 2;
    using T = __m128d;
    static T Zero() { return _mm_setzero_pd(); }
    static T Set1(double a_f) { return _mm_set1_pd(a_f); }
    static T Load(const double* a_p) { return _mm_loadu_pd(a_p); }
    static void Store(double* a_p, T a_V) { _mm_storeu_pd(a_p, a_V); }
    static T Add(T a_A, T a_B) { return _mm_add_pd(a_A, a_B); }
    static T MulAdd(T a_A, T a_B, T a_C) { return _mm_add_pd(_mm_mul_pd(a_A, a_B), a_C); }
};
#endif

#if defined(NALVOR_REAL_AVX2)
struct RAvx2 {
    static constexpr int kW = 4;
    using T = __m256d;
    static T Zero() { return _mm256_setzero_pd(); }
    static T Set1(double a_f) { return _mm256_set1_pd(a_f); }
    static T Load(const double* a_p) { return _mm256_loadu_pd(a_p); }
    static void Store(double* a_p, T a_V) { _mm256_storeu_pd(a_p, a_V); }
    static T Add(T a_A, T a_B) { return _mm256_add_pd(a_A, a_B); }
    static T MulAdd(T a_A, T a_B, T a_C) { return _mm256_fmadd_pd(a_A, a_B, a_C); }
};
#endif

#if defined(NALVOR_REAL_NEON)
struct RNeon {
    static constexpr int kW = 2;
    using T = float64x2_t;
    static T Zero() { return vdupq_n_f64(0.0); }
    static T Set1(double a_f) { return vdupq_n_f64(a_f); }
    static T Load(const double* a_p) { return vld1q_f64(a_p); }
    static void Store(double* a_p, T a_V) { vst1q_f64(a_p, a_V); }
    static T Add(T a_A, T a_B) { return vaddq_f64(a_A, a_B); }
    static T MulAdd(T a_A, T a_B, T a_C) { return vfmaq_f64(a_C, a_A, a_B); }
};
#endif

} // namespace
} // namespace nvp

#endif
