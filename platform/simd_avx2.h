// AVX2 + FMA complex vector of two samples (re0, im0, re1, im1). Include only
// from a translation unit built for AVX2 and FMA; see simd_scalar.h for the
// interface.
#ifndef NALVOR_PLATFORM_SIMD_AVX2_H
#define NALVOR_PLATFORM_SIMD_AVX2_H

#include "primitives.h"

#include <cstddef>

#include <immintrin.h>

namespace nvp {
namespace {

struct VAvx2 {
    static constexpr int kW = 2;
    using T = __m256d;
    struct W {
        __m256d re, im;
    };
    static T Load(const Ipp64fc* a_p) { return _mm256_loadu_pd(&a_p->re); }
    static void Store(Ipp64fc* a_p, T a_V) { _mm256_storeu_pd(&a_p->re, a_V); }
    // Stores that bypass the caches: to a 32-byte aligned a_p.
    static constexpr unsigned kStreamAlign = 32;
    static void StoreStream(Ipp64fc* a_p, T a_V) { _mm256_stream_pd(&a_p->re, a_V); }
    static void StreamFence() { _mm_sfence(); }
    static T Add(T a_A, T a_B) { return _mm256_add_pd(a_A, a_B); }
    static T Sub(T a_A, T a_B) { return _mm256_sub_pd(a_A, a_B); }
    static T Swap(T a_A) { return _mm256_permute_pd(a_A, 0x5); }
    static T MulNegI(T a_A) { return _mm256_xor_pd(Swap(a_A), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }
    static T MulPosI(T a_A) { return _mm256_xor_pd(Swap(a_A), _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
    static T Scale(T a_A, double a_f) { return _mm256_mul_pd(a_A, _mm256_set1_pd(a_f)); }
    template <bool kConj> static W Bcast(const Ipp64fc& a_W) {
        return W{_mm256_set1_pd(a_W.re), _mm256_set1_pd(kConj ? -a_W.im : a_W.im)};
    }
    template <bool kConj> static W LoadTw(const Ipp64fc* a_p) {
        const __m256d w = _mm256_loadu_pd(&a_p->re);
        const __m256d im = _mm256_permute_pd(w, 0xF);
        return W{_mm256_movedup_pd(w), kConj ? _mm256_xor_pd(im, _mm256_set1_pd(-0.0)) : im};
    }
    // (re*wr - im*wi, im*wr + re*wi) in two instructions.
    static T Mul(T a_A, W a_W) { return _mm256_fmaddsub_pd(a_A, a_W.re, _mm256_mul_pd(Swap(a_A), a_W.im)); }
    static T LoadPlanes(const double* a_pRe, const double* a_pIm) {
        const __m128d re = _mm_loadu_pd(a_pRe), im = _mm_loadu_pd(a_pIm);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(re, im)), _mm_unpackhi_pd(re, im), 1);
    }
    // One sample in the lower half: the same operations as Mul, so the same
    // rounding.
    static Ipp64fc MulOne(Ipp64fc a_A, Ipp64fc a_W) {
        const __m128d a = _mm_loadu_pd(&a_A.re);
        const __m128d t = _mm_mul_pd(_mm_shuffle_pd(a, a, 1), _mm_set1_pd(a_W.im));
        Ipp64fc y;
        _mm_storeu_pd(&y.re, _mm_fmaddsub_pd(a, _mm_set1_pd(a_W.re), t));
        return y;
    }
    static void Store4(Ipp64fc* a_p, std::size_t a_nNext, T a_Y0, T a_Y1, T a_Y2, T a_Y3) {
        Store(a_p, _mm256_permute2f128_pd(a_Y0, a_Y1, 0x20));
        Store(a_p + 2, _mm256_permute2f128_pd(a_Y2, a_Y3, 0x20));
        Store(a_p + a_nNext, _mm256_permute2f128_pd(a_Y0, a_Y1, 0x31));
        Store(a_p + a_nNext + 2, _mm256_permute2f128_pd(a_Y2, a_Y3, 0x31));
    }
};

} // namespace
} // namespace nvp

#endif
