// NEON complex vector of one sample (re, im in one register), for AArch64,
// where NEON with doubles is part of every processor; see simd_scalar.h for
// the interface.
#ifndef NALVOR_PLATFORM_SIMD_NEON_H
#define NALVOR_PLATFORM_SIMD_NEON_H

#include "primitives.h"

#include <cstddef>
#include <cstdint>

#include <arm_neon.h>

namespace nvp {
namespace {

struct VNeon {
    static constexpr int kW = 1;
    using T = float64x2_t;
    // Mul forms a*re + swap(a)*im with the signs folded into im.
    struct W {
        float64x2_t re, im;
    };
    static T Load(const Ipp64fc* a_p) { return vld1q_f64(&a_p->re); }
    static void Store(Ipp64fc* a_p, T a_V) { vst1q_f64(&a_p->re, a_V); }
    static constexpr unsigned kStreamAlign = 0;
    static void StoreStream(Ipp64fc* a_p, T a_V) { Store(a_p, a_V); }
    static void StreamFence() {}
    static T Add(T a_A, T a_B) { return vaddq_f64(a_A, a_B); }
    static T Sub(T a_A, T a_B) { return vsubq_f64(a_A, a_B); }
    static T Swap(T a_A) { return vextq_f64(a_A, a_A, 1); }
    // Flips the sign bits set in (a_nRe, a_nIm): exact, as in the other paths.
    static T FlipSigns(T a_A, std::uint64_t a_nRe, std::uint64_t a_nIm) {
        const uint64x2_t mask = vcombine_u64(vcreate_u64(a_nRe), vcreate_u64(a_nIm));
        return vreinterpretq_f64_u64(veorq_u64(vreinterpretq_u64_f64(a_A), mask));
    }
    static constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    static T MulNegI(T a_A) { return FlipSigns(Swap(a_A), 0, kSign); }
    static T MulPosI(T a_A) { return FlipSigns(Swap(a_A), kSign, 0); }
    static T Scale(T a_A, double a_f) { return vmulq_n_f64(a_A, a_f); }
    template <bool kConj> static W Bcast(const Ipp64fc& a_W) {
        const double fIm = kConj ? -a_W.im : a_W.im;
        const double pIm[2] = {-fIm, fIm};
        return W{vdupq_n_f64(a_W.re), vld1q_f64(pIm)};
    }
    template <bool kConj> static W LoadTw(const Ipp64fc* a_p) { return Bcast<kConj>(*a_p); }
    // (re*wr - im*wi, im*wr + re*wi): one product and one fused
    // multiply-add per part.
    static T Mul(T a_A, W a_W) { return vfmaq_f64(vmulq_f64(a_A, a_W.re), Swap(a_A), a_W.im); }
    static T LoadPlanes(const double* a_pRe, const double* a_pIm) {
        return vcombine_f64(vld1_f64(a_pRe), vld1_f64(a_pIm));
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
