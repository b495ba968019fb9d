// Element-wise complex products and the short-kernel convolution, written
// once over a complex vector type V (simd_scalar.h) and a real vector type R
// (simd_real.h), and compiled once per instruction set. Inside an unnamed
// namespace: each translation unit keeps its own copy.
#ifndef NALVOR_PLATFORM_VEC_KERNELS_H
#define NALVOR_PLATFORM_VEC_KERNELS_H

#include "vec_dispatch.h"

namespace nvp {
namespace {

template <class V, class R> struct CVecKernels {
    // a_pDst[i] = a_pA[i] * a_pB[i]; any of the arrays may be the same.
    static void Mul(const Ipp64fc* a_pA, const Ipp64fc* a_pB, Ipp64fc* a_pDst, int a_nLen) {
        int i = 0;
        for (; i + V::kW <= a_nLen; i += V::kW) {
            const typename V::W w = V::template LoadTw<false>(a_pB + i);
            V::Store(a_pDst + i, V::Mul(V::Load(a_pA + i), w));
        }
        for (; i < a_nLen; ++i)
            a_pDst[i] = V::MulOne(a_pA[i], a_pB[i]);
    }

    // a_pDst[i] = a_pA[i] * a_C; a_pDst may be a_pA. The last samples take
    // the vector's rounding too, so that a sample's bits do not depend on
    // where a call starts or ends (the shifter multiplies in pieces).
    static void MulC(const Ipp64fc* a_pA, Ipp64fc a_C, Ipp64fc* a_pDst, int a_nLen) {
        const typename V::W w = V::template Bcast<false>(a_C);
        int i = 0;
        for (; i + V::kW <= a_nLen; i += V::kW)
            V::Store(a_pDst + i, V::Mul(V::Load(a_pA + i), w));
        for (; i < a_nLen; ++i)
            a_pDst[i] = V::MulOne(a_pA[i], a_C);
    }

    // a_pDst[i] = (a_pRe[i] + i * a_pIm[i]) * a_C: the join of two planes
    // and the product in one pass, with the bits of the join followed by
    // MulC.
    static void JoinMulC(const double* a_pRe, const double* a_pIm, Ipp64fc a_C, Ipp64fc* a_pDst, int a_nLen) {
        const typename V::W w = V::template Bcast<false>(a_C);
        int i = 0;
        for (; i + V::kW <= a_nLen; i += V::kW)
            V::Store(a_pDst + i, V::Mul(V::LoadPlanes(a_pRe + i, a_pIm + i), w));
        for (; i < a_nLen; ++i)
            a_pDst[i] = V::MulOne(Ipp64fc{a_pRe[i], a_pIm[i]}, a_C);
    }

    // JoinMulC with streaming stores from where a_pDst reaches their
    // alignment (V::kStreamAlign bytes; 0: the set has none, or they cannot
    // reach a destination not aligned to a whole sample), not fenced. Every
    // sample keeps the bits of JoinMulC.
    static void JoinMulCStream(const double* a_pRe, const double* a_pIm, Ipp64fc a_C, Ipp64fc* a_pDst, int a_nLen) {
        constexpr std::uintptr_t kAlign = V::kStreamAlign;
        const std::uintptr_t nAt = reinterpret_cast<std::uintptr_t>(a_pDst);
        if constexpr (kAlign == 0) {
            JoinMulC(a_pRe, a_pIm, a_C, a_pDst, a_nLen);
        } else if (nAt % sizeof(Ipp64fc) != 0) {
            JoinMulC(a_pRe, a_pIm, a_C, a_pDst, a_nLen);
        } else {
            // No standard header here: this file is built inside target
            // regions (simd_target.h).
            const int nSkew = static_cast<int>((kAlign - nAt % kAlign) % kAlign / sizeof(Ipp64fc));
            const int nHead = nSkew < a_nLen ? nSkew : a_nLen;
            JoinMulC(a_pRe, a_pIm, a_C, a_pDst, nHead);
            const typename V::W w = V::template Bcast<false>(a_C);
            int i = nHead;
            for (; i + V::kW <= a_nLen; i += V::kW)
                V::StoreStream(a_pDst + i, V::Mul(V::LoadPlanes(a_pRe + i, a_pIm + i), w));
            JoinMulC(a_pRe + i, a_pIm + i, a_C, a_pDst + i, a_nLen - i);
        }
    }

    static void StreamFence() { V::StreamFence(); }

    // One output: sum of a_pShort[j] * a_pLong[k - j], all taps inside.
    static double ConvOne(const double* a_pLong, const double* a_pShort, int a_nShort, int a_nK) {
        double f = 0.0;
        for (int j = 0; j < a_nShort; ++j)
            f += a_pShort[j] * a_pLong[a_nK - j];
        return f;
    }

    // Outputs a_nK0 <= k < a_nK1 of the full convolution, where every tap
    // falls inside the long input: 4 vectors of outputs at a time, each with
    // two partial sums over the taps, so that the additions overlap.
    static void ConvInner(const double* a_pLong, const double* a_pShort, int a_nShort, double* a_pDst, int a_nK0,
                          int a_nK1) {
        constexpr int kBlock = 4 * R::kW;
        const int nHalf = a_nShort / 2;
        int k = a_nK0;
        for (; k + kBlock <= a_nK1; k += kBlock) {
            typename R::T acc[8];
            for (int v = 0; v < 8; ++v)
                acc[v] = R::Zero();
            for (int j = 0; j < nHalf; ++j) {
                const typename R::T s0 = R::Set1(a_pShort[j]), s1 = R::Set1(a_pShort[j + nHalf]);
                const double* p0 = a_pLong + k - j;
                const double* p1 = p0 - nHalf;
                for (int v = 0; v < 4; ++v) {
                    acc[v] = R::MulAdd(s0, R::Load(p0 + v * R::kW), acc[v]);
                    acc[v + 4] = R::MulAdd(s1, R::Load(p1 + v * R::kW), acc[v + 4]);
                }
            }
            if (a_nShort & 1) {
                const typename R::T s = R::Set1(a_pShort[a_nShort - 1]);
                for (int v = 0; v < 4; ++v)
                    acc[v] = R::MulAdd(s, R::Load(a_pLong + k - (a_nShort - 1) + v * R::kW), acc[v]);
            }
            for (int v = 0; v < 4; ++v)
                R::Store(a_pDst + k + v * R::kW, R::Add(acc[v], acc[v + 4]));
        }
        for (; k < a_nK1; ++k)
            a_pDst[k] = ConvOne(a_pLong, a_pShort, a_nShort, k);
    }

    static constexpr VecKernels kTable{Mul, MulC, JoinMulC, JoinMulCStream, StreamFence, ConvInner};
};

} // namespace
} // namespace nvp

#endif
