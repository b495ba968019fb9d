// The radix-4 Stockham stages, written once over a complex vector type V
// (simd_scalar.h describes its interface) and compiled once per instruction
// set. Data of a stage with sub-transform length L and stride s: element j of
// sub-transform q sits at j*s + q. Inside an unnamed namespace: each
// translation unit keeps its own copy, built for its own instruction set.
#ifndef NALVOR_PLATFORM_FFT_KERNELS_H
#define NALVOR_PLATFORM_FFT_KERNELS_H

#include "fft_layout.h"

#include <cstring>

namespace nvp {
namespace {

template <class V, bool kInv> struct CFftKernels {
    using T = typename V::T;

    // Four-point DFT with the kernel's sign.
    static void Butterfly(T a_A0, T a_A1, T a_A2, T a_A3, T* a_pY) {
        const T t0 = V::Add(a_A0, a_A2), t1 = V::Sub(a_A0, a_A2);
        const T t2 = V::Add(a_A1, a_A3);
        const T t3 = kInv ? V::MulPosI(V::Sub(a_A1, a_A3)) : V::MulNegI(V::Sub(a_A1, a_A3));
        a_pY[0] = V::Add(t0, t2);
        a_pY[1] = V::Add(t1, t3);
        a_pY[2] = V::Sub(t0, t2);
        a_pY[3] = V::Sub(t1, t3);
    }

    // First stage (s = 1): vectors run over p, V::kW consecutive p at a time.
    static void StageRows(const Ipp64fc* a_pX, Ipp64fc* a_pY, int a_nL, const Ipp64fc* a_pTw) {
        const int m = a_nL / 4;
        for (int p = 0; p < m; p += V::kW) {
            T y[4];
            Butterfly(V::Load(a_pX + p), V::Load(a_pX + p + m), V::Load(a_pX + p + 2 * m), V::Load(a_pX + p + 3 * m),
                      y);
            for (int k = 1; k < 4; ++k)
                y[k] = V::Mul(y[k], V::template LoadTw<kInv>(a_pTw + FftTwiddleIndex(p, k)));
            V::Store4(a_pY + 4 * static_cast<std::size_t>(p), y[0], y[1], y[2], y[3]);
        }
    }

    // A later stage (s >= V::kW), for the sub-transforms q in [a_nQ0, a_nQ1):
    // vectors run over q, the factors are constant along them.
    static void StageCols(const Ipp64fc* a_pX, Ipp64fc* a_pY, int a_nL, std::size_t a_nS, std::size_t a_nQ0,
                          std::size_t a_nQ1, const Ipp64fc* a_pTw) {
        const int m = a_nL / 4;
        const std::size_t nQuarter = static_cast<std::size_t>(m) * a_nS;
        for (int p = 0; p < m; ++p) {
            const typename V::W w1 = V::template Bcast<kInv>(a_pTw[FftTwiddleIndex(p, 1)]);
            const typename V::W w2 = V::template Bcast<kInv>(a_pTw[FftTwiddleIndex(p, 2)]);
            const typename V::W w3 = V::template Bcast<kInv>(a_pTw[FftTwiddleIndex(p, 3)]);
            const Ipp64fc* pA = a_pX + static_cast<std::size_t>(p) * a_nS;
            Ipp64fc* pB = a_pY + 4 * static_cast<std::size_t>(p) * a_nS;
            for (std::size_t q = a_nQ0; q < a_nQ1; q += V::kW) {
                T y[4];
                Butterfly(V::Load(pA + q), V::Load(pA + nQuarter + q), V::Load(pA + 2 * nQuarter + q),
                          V::Load(pA + 3 * nQuarter + q), y);
                V::Store(pB + q, y[0]);
                V::Store(pB + a_nS + q, V::Mul(y[1], w1));
                V::Store(pB + 2 * a_nS + q, V::Mul(y[2], w2));
                V::Store(pB + 3 * a_nS + q, V::Mul(y[3], w3));
            }
        }
    }

    // Last stage, L = 4 or 2: no factors; the scale is applied here.
    template <int kRadix, bool kScale>
    static void StageLast(const Ipp64fc* a_pX, Ipp64fc* a_pY, std::size_t a_nS, double a_fScale) {
        for (std::size_t q = 0; q < a_nS; q += V::kW) {
            T y[4];
            if (kRadix == 4) {
                Butterfly(V::Load(a_pX + q), V::Load(a_pX + a_nS + q), V::Load(a_pX + 2 * a_nS + q),
                          V::Load(a_pX + 3 * a_nS + q), y);
            } else {
                const T a0 = V::Load(a_pX + q), a1 = V::Load(a_pX + a_nS + q);
                y[0] = V::Add(a0, a1);
                y[1] = V::Sub(a0, a1);
            }
            for (int k = 0; k < kRadix; ++k)
                V::Store(a_pY + k * a_nS + q, kScale ? V::Scale(y[k], a_fScale) : y[k]);
        }
    }

    template <int kRadix> static void Last(const Ipp64fc* a_pX, Ipp64fc* a_pY, std::size_t a_nS, double a_fScale) {
        if (a_fScale != 1.0)
            StageLast<kRadix, true>(a_pX, a_pY, a_nS, a_fScale);
        else
            StageLast<kRadix, false>(a_pX, a_pY, a_nS, a_fScale);
    }

    static void Run(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                    double a_fScale) {
        const int nOrder = a_Layout.nOrder;
        const int nStages = (nOrder + 1) / 2;
        // Stages alternate between a_pDst and a_pBuf; the first target is
        // chosen so that the last stage lands in a_pDst.
        const Ipp64fc* pX = a_pSrc;
        Ipp64fc* pY = (nStages & 1) ? a_pDst : a_pBuf;
        if (pY == a_pSrc && nStages > 1) { // the first stage must not write its own input
            std::memcpy(a_pBuf, a_pSrc, static_cast<std::size_t>(a_Layout.nLen) * sizeof(Ipp64fc));
            pX = a_pBuf;
        }
        const Ipp64fc* pTw = a_Layout.pTwiddle;
        std::size_t nS = 1;
        int nL = a_Layout.nLen;
        for (; nL >= 8; nL /= 4) {
            if (nS == 1)
                StageRows(pX, pY, nL, pTw);
            else
                StageCols(pX, pY, nL, nS, 0, nS, pTw);
            pTw += 3 * (nL / 4);
            nS *= 4;
            pX = pY;
            pY = (pY == a_pDst) ? a_pBuf : a_pDst;
        }
        if (nL == 4)
            Last<4>(pX, pY, nS, a_fScale);
        else
            Last<2>(pX, pY, nS, a_fScale);
    }
};

template <class V>
void RunFftWith(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf, bool a_bInverse,
                double a_fScale) {
    if (a_bInverse)
        CFftKernels<V, true>::Run(a_Layout, a_pSrc, a_pDst, a_pBuf, a_fScale);
    else
        CFftKernels<V, false>::Run(a_Layout, a_pSrc, a_pDst, a_pBuf, a_fScale);
}

} // namespace
} // namespace nvp

#endif
