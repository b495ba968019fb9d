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

    // A later stage, for a_nCount sub-transforms side by side (a_nCount a
    // multiple of V::kW): element j of sub-transform q is read at
    // a_pX[j*a_nSIn + q] and its outputs 4p+k are written at
    // a_pY[(4p+k)*a_nSOut + q]. Vectors run over q; the factors are constant
    // along them.
    static void StageCols(const Ipp64fc* a_pX, std::size_t a_nSIn, Ipp64fc* a_pY, std::size_t a_nSOut, int a_nL,
                          std::size_t a_nCount, const Ipp64fc* a_pTw) {
        const int m = a_nL / 4;
        const std::size_t nQuarter = static_cast<std::size_t>(m) * a_nSIn;
        for (int p = 0; p < m; ++p) {
            const typename V::W w1 = V::template Bcast<kInv>(a_pTw[FftTwiddleIndex(p, 1)]);
            const typename V::W w2 = V::template Bcast<kInv>(a_pTw[FftTwiddleIndex(p, 2)]);
            const typename V::W w3 = V::template Bcast<kInv>(a_pTw[FftTwiddleIndex(p, 3)]);
            const Ipp64fc* pA = a_pX + static_cast<std::size_t>(p) * a_nSIn;
            Ipp64fc* pB = a_pY + 4 * static_cast<std::size_t>(p) * a_nSOut;
            for (std::size_t q = 0; q < a_nCount; q += V::kW) {
                T y[4];
                Butterfly(V::Load(pA + q), V::Load(pA + nQuarter + q), V::Load(pA + 2 * nQuarter + q),
                          V::Load(pA + 3 * nQuarter + q), y);
                V::Store(pB + q, y[0]);
                V::Store(pB + a_nSOut + q, V::Mul(y[1], w1));
                V::Store(pB + 2 * a_nSOut + q, V::Mul(y[2], w2));
                V::Store(pB + 3 * a_nSOut + q, V::Mul(y[3], w3));
            }
        }
    }

    // Last stage, L = 4 or 2, strides as in StageCols: no factors; the scale
    // is applied here.
    template <int kRadix, bool kScale>
    static void StageLast(const Ipp64fc* a_pX, std::size_t a_nSIn, Ipp64fc* a_pY, std::size_t a_nSOut,
                          std::size_t a_nCount, double a_fScale) {
        for (std::size_t q = 0; q < a_nCount; q += V::kW) {
            T y[4];
            if (kRadix == 4) {
                Butterfly(V::Load(a_pX + q), V::Load(a_pX + a_nSIn + q), V::Load(a_pX + 2 * a_nSIn + q),
                          V::Load(a_pX + 3 * a_nSIn + q), y);
            } else {
                const T a0 = V::Load(a_pX + q), a1 = V::Load(a_pX + a_nSIn + q);
                y[0] = V::Add(a0, a1);
                y[1] = V::Sub(a0, a1);
            }
            for (int k = 0; k < kRadix; ++k)
                V::Store(a_pY + k * a_nSOut + q, kScale ? V::Scale(y[k], a_fScale) : y[k]);
        }
    }

    static void Last(int a_nL, const Ipp64fc* a_pX, std::size_t a_nSIn, Ipp64fc* a_pY, std::size_t a_nSOut,
                     std::size_t a_nCount, double a_fScale) {
        const bool bScale = a_fScale != 1.0;
        if (a_nL == 4)
            bScale ? StageLast<4, true>(a_pX, a_nSIn, a_pY, a_nSOut, a_nCount, a_fScale)
                   : StageLast<4, false>(a_pX, a_nSIn, a_pY, a_nSOut, a_nCount, a_fScale);
        else
            bScale ? StageLast<2, true>(a_pX, a_nSIn, a_pY, a_nSOut, a_nCount, a_fScale)
                   : StageLast<2, false>(a_pX, a_nSIn, a_pY, a_nSOut, a_nCount, a_fScale);
    }

    // The stages from sub-transform length a_nL0 (stride a_nS0) on, for
    // a_nWidth sub-transforms at a time: each group is copied into the
    // cache-sized a_pLocal (two halves of kFftBlockLength samples) by its
    // first stage, transformed there, and written to a_pDst by its last.
    // Groups occupy disjoint positions, so a_pX may be a_pDst.
    static void RunBlocked(const Ipp64fc* a_pX, Ipp64fc* a_pDst, Ipp64fc* a_pLocal, int a_nL0, std::size_t a_nS0,
                           std::size_t a_nWidth, const Ipp64fc* a_pTw, double a_fScale) {
        Ipp64fc* pHalf[2] = {a_pLocal, a_pLocal + kFftBlockLength};
        for (std::size_t q0 = 0; q0 < a_nS0; q0 += a_nWidth) {
            const Ipp64fc* pX = a_pX + q0;
            std::size_t nSIn = a_nS0, nS = a_nWidth;
            const Ipp64fc* pTw = a_pTw;
            int nL = a_nL0, nCur = 0;
            for (; nL >= 8; nL /= 4, nS *= 4, nCur ^= 1) {
                StageCols(pX, nSIn, pHalf[nCur], nS, nL, nS, pTw);
                pTw += 3 * (nL / 4);
                pX = pHalf[nCur];
                nSIn = 4 * nS;
            }
            // Local sub-transform c = h*width + i is global one h*s0 + q0 + i.
            const std::size_t nSOut = a_nS0 * static_cast<std::size_t>(a_nL0 / nL);
            for (std::size_t h = 0; h < nS / a_nWidth; ++h)
                Last(nL, pX + h * a_nWidth, nS, a_pDst + q0 + h * a_nS0, nSOut, a_nWidth, a_fScale);
        }
    }

    // Small transforms: every stage over the whole array, alternating between
    // a_pDst and a_pBuf so that the last stage lands in a_pDst.
    static void RunBreadth(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                           double a_fScale) {
        const int nStages = (a_Layout.nOrder + 1) / 2;
        const Ipp64fc* pX = a_pSrc;
        Ipp64fc* pY = (nStages & 1) ? a_pDst : a_pBuf;
        if (pY == a_pSrc && nStages > 1) { // the first stage must not write its own input
            std::memcpy(a_pBuf, a_pSrc, static_cast<std::size_t>(a_Layout.nLen) * sizeof(Ipp64fc));
            pX = a_pBuf;
        }
        const Ipp64fc* pTw = a_Layout.pTwiddle;
        std::size_t nS = 1;
        int nL = a_Layout.nLen;
        for (; nL >= 8; nL /= 4, nS *= 4) {
            if (nS == 1)
                StageRows(pX, pY, nL, pTw);
            else
                StageCols(pX, nS, pY, nS, nL, nS, pTw);
            pTw += 3 * (nL / 4);
            pX = pY;
            pY = (pY == a_pDst) ? a_pBuf : a_pDst;
        }
        Last(nL, pX, nS, pY, nS, nS, a_fScale);
    }

    // Large transforms: the first stages over the whole array, the rest in
    // cache-sized groups (RunBlocked), so that the array passes through
    // memory fewer times.
    static void Run(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                    double a_fScale) {
        if (!FftUsesBlocks(a_Layout.nOrder)) {
            RunBreadth(a_Layout, a_pSrc, a_pDst, a_pBuf, a_fScale);
            return;
        }
        const Ipp64fc* pX = a_pSrc;
        Ipp64fc* pY = a_pBuf; // a_pSrc may be a_pDst, never a_pBuf
        const Ipp64fc* pTw = a_Layout.pTwiddle;
        std::size_t nS = 1;
        int nL = a_Layout.nLen;
        for (; nL > kFftBlockLength / kFftMinBlockWidth; nL /= 4, nS *= 4) {
            if (nS == 1)
                StageRows(pX, pY, nL, pTw);
            else
                StageCols(pX, nS, pY, nS, nL, nS, pTw);
            pTw += 3 * (nL / 4);
            pX = pY;
            pY = (pY == a_pDst) ? a_pBuf : a_pDst;
        }
        RunBlocked(pX, a_pDst, a_pBuf + a_Layout.nLen, nL, nS, static_cast<std::size_t>(kFftBlockLength / nL), pTw,
                   a_fScale);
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
