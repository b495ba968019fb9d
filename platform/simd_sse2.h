// SSE2 complex vector of one sample (re, im in one register). Include only
// from a translation unit built for SSE2; see simd_scalar.h for the interface.
#ifndef NALVOR_PLATFORM_SIMD_SSE2_H
#define NALVOR_PLATFORM_SIMD_SSE2_H

#include "primitives.h"

#include <cstddef>

#include <emmintrin.h>

namespace nvp {
namespace {

struct VSse2 {
    static constexpr int kW = 1;
    using T = __m128d;
    // Mul forms a*re + swap(a)*im with the signs folded into im.
    struct W {
        __m128d re, im;
    };
    static T Load(const Ipp64fc* a_p) { return _mm_loadu_pd(&a_p->re); }
    static void Store(Ipp64fc* a_p, T a_V) { _mm_storeu_pd(&a_p->re, a_V); }
    static constexpr unsigned kStreamAlign = 16;
    static void StoreStream(Ipp64fc* a_p, T a_V) { _mm_stream_pd(&a_p->re, a_V); }
    static void StreamFence() { _mm_sfence(); }
    static T Add(T a_A, T a_B) { return _mm_add_pd(a_A, a_B); }
    static T Sub(T a_A, T a_B) { return _mm_sub_pd(a_A, a_B); }
    static T Swap(T a_A) { return _mm_shuffle_pd(a_A, a_A, 1); }
    static T MulNegI(T a_A) { return _mm_xor_pd(Swap(a_A), _mm_set_pd(-0.0, 0.0)); }
    static T MulPosI(T a_A) { return _mm_xor_pd(Swap(a_A), _mm_set_pd(0.0, -0.0)); }
    static T Scale(T a_A, double a_f) { return _mm_mul_pd(a_A, _mm_set1_pd(a_f)); }
    template <bool kConj> static W Bcast(const Ipp64fc& a_W) {
        return kConj ? W{_mm_set1_pd(a_W.re), _mm_set_pd(-a_W.im, a_W.im)}
                     : W{_mm_set1_pd(a_W.re), _mm_set_pd(a_W.im, -a_W.im)};
    }
    template <bool kConj> static W LoadTw(const Ipp64fc* a_p) { return Bcast<kConj>(*a_p); }
    static T Mul(T a_A, W a_W) { return _mm_add_pd(_mm_mul_pd(a_A, a_W.re), _mm_mul_pd(Swap(a_A), a_W.im)); }
    static T LoadPlanes(const double* a_pRe, const double* a_pIm) {
        return _mm_unpacklo_pd(_mm_load_sd(a_pRe), _mm_load_sd(a_pIm));
    }
    static Ipp64fc MulOne(Ipp64fc a_A, Ipp64fc a_W) {
        Ipp64fc y;
        Store(&y, Mul(Load(&a_A), Bcast<false>(a_W)));
        return y;
    }
    static void Store4(Ipp64fc* a_p, std::size_t /*a_nNext*/, T a_Y0, T a_Y1, T a_Y2, T a_Y3) {
        Store(a_p, a_Y0);
        Store(a_p + 1, a_Y1);
        Store(a_p + 2, a_Y2);
        Store(a_p + 3, a_Y3);
    }
};

} // namespace
} // namespace nvp

#endif
