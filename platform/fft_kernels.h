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
            V::Store4(a_pY + 4 * static_cast<std::size_t>(p), 4, y[0], y[1], y[2], y[3]);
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

    // Two stages in one pass (lengths L and L/4, stride s, m = L/16 here):
    // for each p' < m the sixteen inputs of rows p' + u*m, u < 16, go through
    // four butterflies of the first stage (input k' + 4k of butterfly k'),
    // then four of the second (output k'' of butterfly k to row
    // 16p' + 4k'' + k). a_pW: the first stage's factors w_k(p' + k'*m) at
    // 3k' + k - 1, then the second's w_k''(p') at 11 + k''.
    // kRows: s = 1 and vectors over p' (the first pass); else over q.
    template <bool kRows>
    static void Fused(const Ipp64fc* a_pLoad, Ipp64fc* a_pStore, std::size_t a_nS, std::size_t a_nRow,
                      const typename V::W* a_pW) {
        T y[16];
        for (int kp = 0; kp < 4; ++kp) { // first stage, butterfly k'
            const Ipp64fc* pA = a_pLoad + static_cast<std::size_t>(kp) * a_nRow;
            T b[4];
            Butterfly(V::Load(pA), V::Load(pA + 4 * a_nRow), V::Load(pA + 8 * a_nRow), V::Load(pA + 12 * a_nRow), b);
            y[kp] = b[0];
            for (int k = 1; k < 4; ++k)
                y[4 * k + kp] = V::Mul(b[k], a_pW[3 * kp + k - 1]);
        }
        for (int k = 0; k < 4; ++k) { // second stage, butterfly k
            T c[4];
            Butterfly(y[4 * k], y[4 * k + 1], y[4 * k + 2], y[4 * k + 3], c);
            y[4 * k] = c[0];
            for (int kk = 1; kk < 4; ++kk)
                y[4 * k + kk] = V::Mul(c[kk], a_pW[11 + kk]);
        }
        // Output (k'', k) goes to row 16p' + 4k'' + k; it is in y[4k + k''].
        if (kRows) {
            for (int kk = 0; kk < 4; ++kk)
                V::Store4(a_pStore + 4 * kk, 16, y[kk], y[4 + kk], y[8 + kk], y[12 + kk]);
        } else {
            for (int kk = 0; kk < 4; ++kk)
                for (int k = 0; k < 4; ++k)
                    V::Store(a_pStore + static_cast<std::size_t>(4 * kk + k) * a_nS, y[4 * k + kk]);
        }
    }

    // The factors of Fused for p' (V::kW consecutive p' when kRows).
    template <bool kRows>
    static void FusedFactors(int a_nP, int a_nM, const Ipp64fc* a_pTw, const Ipp64fc* a_pTw2, typename V::W* a_pW) {
        for (int kp = 0; kp < 4; ++kp)
            for (int k = 1; k < 4; ++k) {
                const Ipp64fc* pW = a_pTw + FftTwiddleIndex(a_nP + kp * a_nM, k);
                a_pW[3 * kp + k - 1] = kRows ? V::template LoadTw<kInv>(pW) : V::template Bcast<kInv>(*pW);
            }
        for (int kk = 1; kk < 4; ++kk) {
            const Ipp64fc* pW = a_pTw2 + FftTwiddleIndex(a_nP, kk);
            a_pW[11 + kk] = kRows ? V::template LoadTw<kInv>(pW) : V::template Bcast<kInv>(*pW);
        }
    }

    // Stages of lengths a_nL and a_nL/4 in one pass over the array (stride
    // a_nS before them; a_nL >= 32).
    static void StagePair(const Ipp64fc* a_pX, Ipp64fc* a_pY, int a_nL, std::size_t a_nS, const Ipp64fc* a_pTw) {
        const int m = a_nL / 16;
        const Ipp64fc* pTw2 = a_pTw + 3 * (a_nL / 4);
        const std::size_t nRow = static_cast<std::size_t>(m) * a_nS;
        typename V::W w[15];
        if (a_nS == 1) {
            for (int p = 0; p < m; p += V::kW) {
                FusedFactors<true>(p, m, a_pTw, pTw2, w);
                Fused<true>(a_pX + p, a_pY + 16 * static_cast<std::size_t>(p), 1, nRow, w);
            }
            return;
        }
        for (int p = 0; p < m; ++p) {
            FusedFactors<false>(p, m, a_pTw, pTw2, w);
            const Ipp64fc* pX = a_pX + static_cast<std::size_t>(p) * a_nS;
            Ipp64fc* pY = a_pY + 16 * static_cast<std::size_t>(p) * a_nS;
            for (std::size_t q = 0; q < a_nS; q += V::kW)
                Fused<false>(pX + q, pY + q, a_nS, nRow, w);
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

    // One pass from a_pX to a_pY: two stages when a_bPair, else one.
    // Advances the length, stride and factors past them.
    static void Pass(const Ipp64fc* a_pX, Ipp64fc* a_pY, bool a_bPair, int* a_pL, std::size_t* a_pS,
                     const Ipp64fc** a_ppTw) {
        const int nL = *a_pL;
        const std::size_t nS = *a_pS;
        if (a_bPair)
            StagePair(a_pX, a_pY, nL, nS, *a_ppTw);
        else if (nS == 1)
            StageRows(a_pX, a_pY, nL, *a_ppTw);
        else
            StageCols(a_pX, nS, a_pY, nS, nL, nS, *a_ppTw);
        *a_ppTw += 3 * (nL / 4) + (a_bPair ? 3 * (nL / 16) : 0);
        *a_pL = a_bPair ? nL / 16 : nL / 4;
        *a_pS = a_bPair ? nS * 16 : nS * 4;
    }

    // Small transforms: every stage over the whole array, alternating between
    // a_pDst and a_pBuf so that the last stage lands in a_pDst.
    static void RunBreadth(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                           double a_fScale) {
        // One pass per stage: with the data in cache, single stages run
        // faster than pairs, which need more registers than there are.
        const int nPasses = (a_Layout.nOrder + 1) / 2;
        const Ipp64fc* pX = a_pSrc;
        Ipp64fc* pY = (nPasses & 1) ? a_pDst : a_pBuf;
        if (pY == a_pSrc && nPasses > 1) { // the first pass must not write its own input
            std::memcpy(a_pBuf, a_pSrc, static_cast<std::size_t>(a_Layout.nLen) * sizeof(Ipp64fc));
            pX = a_pBuf;
        }
        const Ipp64fc* pTw = a_Layout.pTwiddle;
        std::size_t nS = 1;
        int nL = a_Layout.nLen;
        while (nL >= 8) {
            Pass(pX, pY, false, &nL, &nS, &pTw);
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
        constexpr int kLocal = kFftBlockLength / kFftMinBlockWidth; // longest sub-transform done in groups
        while (nL > kLocal) {
            Pass(pX, pY, nL / 4 > kLocal, &nL, &nS, &pTw);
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
