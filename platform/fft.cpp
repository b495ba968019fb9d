// Complex FFT of power-of-two length.
//
// The transform is an iterative radix-2 Stockham algorithm: every stage reads
// one array and writes the other, so no bit-reversal pass is needed and every
// stage streams through memory. The specification holds the N/2 twiddle
// factors, computed once in extended precision with the angle reduced to the
// first octant, so each factor is the correctly rounded value or within one
// unit of it.
#include "checks.h"

#include <cmath>
#include <cstring>
#include <new>

struct FFTSpec_C_64fc {
    int nOrder;
    int nLen;
    double fFwdScale;
    double fInvScale;
    Ipp64fc* pTwiddle; // e^(-2*pi*i*k/N), k = 0 .. N/2-1; inside the same block
};

namespace {

// cos and sin of 2*pi*k/N for 0 <= k <= N/2, from the first octant.
void UnitRoot(long long a_nK, long long a_nN, double* a_pCos, double* a_pSin) {
    const long double fTwoPi = 6.283185307179586476925286766559L;
    bool bSwap = false, bNegCos = false;
    long long nK = a_nK;
    if (4 * nK > a_nN) { // (pi/2, pi]: cos(x) = -cos(pi - x), sin(x) = sin(pi - x)
        nK = a_nN / 2 - nK;
        bNegCos = true;
    }
    if (8 * nK > a_nN) { // (pi/4, pi/2]: swap cos and sin around pi/2
        nK = a_nN / 4 - nK;
        bSwap = true;
    }
    const long double fAngle = fTwoPi * static_cast<long double>(nK) / static_cast<long double>(a_nN);
    double fC = static_cast<double>(std::cos(fAngle));
    double fS = static_cast<double>(std::sin(fAngle));
    if (bSwap)
        std::swap(fC, fS);
    *a_pCos = bNegCos ? -fC : fC;
    *a_pSin = fS;
}

IppStatus ScalesForFlag(int a_nFlag, int a_nLen, double* a_pFwd, double* a_pInv) {
    const double fN = static_cast<double>(a_nLen);
    switch (a_nFlag) {
    case kFftDivFwdByN:
        *a_pFwd = 1.0 / fN;
        *a_pInv = 1.0;
        return kIppOk;
    case kFftDivInvByN:
        *a_pFwd = 1.0;
        *a_pInv = 1.0 / fN;
        return kIppOk;
    case kFftDivBySqrtN:
        *a_pFwd = *a_pInv = 1.0 / std::sqrt(fN);
        return kIppOk;
    case kFftNoDivByAny:
        *a_pFwd = *a_pInv = 1.0;
        return kIppOk;
    default:
        return kIppFftFlagErr;
    }
}

// One Stockham stage: sub-transforms of length a_nSub at stride a_nStride.
// a_nTwStep converts the sub-transform's twiddle index into the table's.
template <bool kInverse>
void Stage(const Ipp64fc* a_pX, Ipp64fc* a_pY, const Ipp64fc* a_pTw, int a_nSub, int a_nStride, int a_nTwStep) {
    const int nHalf = a_nSub / 2;
    for (int p = 0; p < nHalf; ++p) {
        const Ipp64fc w = a_pTw[static_cast<long long>(p) * a_nTwStep];
        const double fWr = w.re;
        const double fWi = kInverse ? -w.im : w.im;
        const Ipp64fc* pA = a_pX + static_cast<long long>(a_nStride) * p;
        const Ipp64fc* pB = a_pX + static_cast<long long>(a_nStride) * (p + nHalf);
        Ipp64fc* pY0 = a_pY + static_cast<long long>(a_nStride) * (2 * p);
        Ipp64fc* pY1 = pY0 + a_nStride;
        for (int q = 0; q < a_nStride; ++q) {
            const Ipp64fc a = pA[q], b = pB[q];
            const double fDr = a.re - b.re, fDi = a.im - b.im;
            pY0[q] = Ipp64fc{a.re + b.re, a.im + b.im};
            pY1[q] = Ipp64fc{fDr * fWr - fDi * fWi, fDr * fWi + fDi * fWr};
        }
    }
}

template <bool kInverse>
IppStatus Transform(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec, std::uint8_t* a_pBuffer) {
    if (a_pSrc == nullptr || a_pDst == nullptr || a_pSpec == nullptr)
        return kIppNullPtrErr;
    const int nLen = a_pSpec->nLen;
    const double fScale = kInverse ? a_pSpec->fInvScale : a_pSpec->fFwdScale;
    if (a_pSpec->nOrder == 0) {
        a_pDst[0] = Ipp64fc{a_pSrc[0].re * fScale, a_pSrc[0].im * fScale};
        return kIppOk;
    }
    if (a_pBuffer == nullptr)
        return kIppNullPtrErr;
    Ipp64fc* pBuf = reinterpret_cast<Ipp64fc*>(a_pBuffer);
    // The stages alternate between the two arrays; choose the first target so
    // that the last stage lands in a_pDst.
    const bool bOdd = (a_pSpec->nOrder & 1) != 0;
    const Ipp64fc* pX = a_pSrc;
    if (bOdd && a_pSrc == a_pDst) { // stage one must not write its own input
        std::memcpy(pBuf, a_pSrc, static_cast<std::size_t>(nLen) * sizeof(Ipp64fc));
        pX = pBuf;
    }
    Ipp64fc* pY = bOdd ? a_pDst : pBuf;
    int nStride = 1;
    for (int nSub = nLen; nSub >= 2; nSub /= 2) {
        Stage<kInverse>(pX, pY, a_pSpec->pTwiddle, nSub, nStride, nLen / nSub);
        pX = pY;
        pY = (pY == a_pDst) ? pBuf : a_pDst;
        nStride *= 2;
    }
    if (fScale != 1.0)
        for (int i = 0; i < nLen; ++i) {
            a_pDst[i].re *= fScale;
            a_pDst[i].im *= fScale;
        }
    return kIppOk;
}

} // namespace

IppStatus ippsFFTInitAlloc_C_64fc(FFTSpec_C_64fc** a_ppSpec, int a_nOrder, int a_nFlag, IppHintAlgorithm /*a_eHint*/) {
    if (a_ppSpec == nullptr)
        return kIppNullPtrErr;
    if (a_nOrder < 0 || a_nOrder > kFftMaxOrder)
        return kIppFftOrderErr;
    const int nLen = 1 << a_nOrder;
    double fFwd = 1.0, fInv = 1.0;
    if (IppStatus s = ScalesForFlag(a_nFlag, nLen, &fFwd, &fInv))
        return s;
    const std::size_t nHead = (sizeof(FFTSpec_C_64fc) + 63) & ~static_cast<std::size_t>(63);
    const std::size_t nTw = static_cast<std::size_t>(nLen / 2) * sizeof(Ipp64fc);
    std::uint8_t* pBlock = ippsMalloc_8u(static_cast<int>(nHead + nTw));
    if (pBlock == nullptr)
        return kIppMemAllocErr;
    FFTSpec_C_64fc* pSpec = new (pBlock) FFTSpec_C_64fc{};
    pSpec->nOrder = a_nOrder;
    pSpec->nLen = nLen;
    pSpec->fFwdScale = fFwd;
    pSpec->fInvScale = fInv;
    pSpec->pTwiddle = reinterpret_cast<Ipp64fc*>(pBlock + nHead);
    for (int k = 0; k < nLen / 2; ++k) {
        double fC = 0.0, fS = 0.0;
        UnitRoot(k, nLen, &fC, &fS);
        pSpec->pTwiddle[k] = Ipp64fc{fC, -fS};
    }
    *a_ppSpec = pSpec;
    return kIppOk;
}

IppStatus ippsFFTGetBufSize_C_64fc(const FFTSpec_C_64fc* a_pSpec, int* a_pSize) {
    if (a_pSpec == nullptr || a_pSize == nullptr)
        return kIppNullPtrErr;
    // The Stockham stages ping-pong between the destination and one buffer of
    // N samples; a one-point transform needs none.
    *a_pSize = a_pSpec->nOrder == 0 ? 0 : static_cast<int>(a_pSpec->nLen * sizeof(Ipp64fc));
    return kIppOk;
}

IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec,
                               std::uint8_t* a_pBuffer) {
    return Transform<false>(a_pSrc, a_pDst, a_pSpec, a_pBuffer);
}

IppStatus ippsFFTInv_CToC_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec,
                               std::uint8_t* a_pBuffer) {
    return Transform<true>(a_pSrc, a_pDst, a_pSpec, a_pBuffer);
}

IppStatus ippsFFTFree_C_64fc(FFTSpec_C_64fc* a_pSpec) {
    if (a_pSpec == nullptr)
        return kIppNullPtrErr;
    a_pSpec->~FFTSpec_C_64fc();
    ippsFree(a_pSpec);
    return kIppOk;
}
