// Plain C++ complex "vector" of one sample: the reference every vector
// instruction set must match. Kernels are templates over such a type:
//   T: a group of kW complex samples; W: a twiddle factor prepared for Mul.
// Everything is in an unnamed namespace so that each translation unit, built
// for its own instruction set, keeps its own copy.
#ifndef NALVOR_PLATFORM_SIMD_SCALAR_H
#define NALVOR_PLATFORM_SIMD_SCALAR_H

#include "primitives.h"

#include <cstddef>

namespace nvp {
namespace {

struct VScalar {
    static constexpr int kW = 1;
    struct T {
        double re, im;
    };
    struct W {
        double re, im;
    };
    static T Load(const Ipp64fc* a_p) { return T{a_p->re, a_p->im}; }
    static void Store(Ipp64fc* a_p, T a_V) { *a_p = Ipp64fc{a_V.re, a_V.im}; }
    // Streaming stores (cache bypass) of kStreamAlign-byte aligned groups; 0
    // where the set has none: StoreStream and StreamFence are then unused.
    static constexpr unsigned kStreamAlign = 0;
    static void StoreStream(Ipp64fc* a_p, T a_V) { Store(a_p, a_V); }
    static void StreamFence() {}
    static T Add(T a_A, T a_B) { return T{a_A.re + a_B.re, a_A.im + a_B.im}; }
    static T Sub(T a_A, T a_B) { return T{a_A.re - a_B.re, a_A.im - a_B.im}; }
    static T MulNegI(T a_A) { return T{a_A.im, -a_A.re}; }
    static T MulPosI(T a_A) { return T{-a_A.im, a_A.re}; }
    static T Scale(T a_A, double a_f) { return T{a_A.re * a_f, a_A.im * a_f}; }
    // kConj prepares the conjugate factor, for inverse transforms.
    template <bool kConj> static W Bcast(const Ipp64fc& a_W) { return W{a_W.re, kConj ? -a_W.im : a_W.im}; }
    // kW consecutive factors.
    template <bool kConj> static W LoadTw(const Ipp64fc* a_p) { return Bcast<kConj>(*a_p); }
    static T Mul(T a_A, W a_W) { return T{a_A.re * a_W.re - a_A.im * a_W.im, a_A.re * a_W.im + a_A.im * a_W.re}; }
    // kW samples from a plane of real parts and one of imaginary parts.
    static T LoadPlanes(const double* a_pRe, const double* a_pIm) { return T{*a_pRe, *a_pIm}; }
    // One sample's product, rounded as a lane of Mul rounds it.
    static Ipp64fc MulOne(Ipp64fc a_A, Ipp64fc a_W) {
        const T y = Mul(Load(&a_A), Bcast<false>(a_W));
        return Ipp64fc{y.re, y.im};
    }
    // Writes sample j of y0..y3 to a_p[j*a_nNext + 0 .. 3].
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
