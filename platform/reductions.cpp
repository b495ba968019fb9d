// Sums, dot product, maximum search and linear convolution.
#include "checks.h"
#include "vec_dispatch.h"

#include <cstring>

using nvp::CheckArgs;

IppStatus ippsSum_64f(const double* a_pSrc, int a_nLen, double* a_pSum) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSum))
        return s;
    // Four partial sums: shorter dependency chains and a little less rounding
    // error growth than one running sum.
    double f[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= a_nLen; i += 4)
        for (int l = 0; l < 4; ++l)
            f[l] += a_pSrc[i + l];
    for (; i < a_nLen; ++i)
        f[0] += a_pSrc[i];
    *a_pSum = (f[0] + f[1]) + (f[2] + f[3]);
    return kIppOk;
}

IppStatus ippsSum_64fc(const Ipp64fc* a_pSrc, int a_nLen, Ipp64fc* a_pSum) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSum))
        return s;
    double fRe[2] = {0.0, 0.0}, fIm[2] = {0.0, 0.0};
    int i = 0;
    for (; i + 2 <= a_nLen; i += 2)
        for (int l = 0; l < 2; ++l) {
            fRe[l] += a_pSrc[i + l].re;
            fIm[l] += a_pSrc[i + l].im;
        }
    for (; i < a_nLen; ++i) {
        fRe[0] += a_pSrc[i].re;
        fIm[0] += a_pSrc[i].im;
    }
    *a_pSum = Ipp64fc{fRe[0] + fRe[1], fIm[0] + fIm[1]};
    return kIppOk;
}

IppStatus ippsDotProd_64f64fc(const double* a_pSrc1, const Ipp64fc* a_pSrc2, int a_nLen, Ipp64fc* a_pDp) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc1, a_pSrc2, a_pDp))
        return s;
    double fRe = 0.0, fIm = 0.0;
    for (int i = 0; i < a_nLen; ++i) {
        fRe += a_pSrc1[i] * a_pSrc2[i].re;
        fIm += a_pSrc1[i] * a_pSrc2[i].im;
    }
    *a_pDp = Ipp64fc{fRe, fIm};
    return kIppOk;
}

IppStatus ippsMaxIndx_64f(const double* a_pSrc, int a_nLen, double* a_pMax, int* a_pIndx) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pMax, a_pIndx))
        return s;
    // Strictly greater: the first of equal maxima wins.
    int nBest = 0;
    for (int i = 1; i < a_nLen; ++i)
        if (a_pSrc[i] > a_pSrc[nBest])
            nBest = i;
    *a_pMax = a_pSrc[nBest];
    *a_pIndx = nBest;
    return kIppOk;
}

namespace {

// Outputs 0 .. a_nShort-2 of the full convolution: output k takes taps 0..k
// (a_nLong >= a_nShort, so every tap of a head output meets the long input).
void ConvHead(const double* a_pLong, const double* a_pShort, int a_nShort, double* a_pDst) {
    for (int k = 0; k < a_nShort - 1; ++k)
        a_pDst[k] = 0.0;
    for (int j = 0; j < a_nShort - 1; ++j)
        for (int k = j; k < a_nShort - 1; ++k)
            a_pDst[k] += a_pShort[j] * a_pLong[k - j];
}

// Outputs a_nLong .. a_nLong+a_nShort-2: output k takes taps k-a_nLong+1 ..
// a_nShort-1.
void ConvTail(const double* a_pLong, int a_nLong, const double* a_pShort, int a_nShort, double* a_pDst) {
    double* pTail = a_pDst + a_nLong;
    for (int k = 0; k < a_nShort - 1; ++k)
        pTail[k] = 0.0;
    for (int j = 1; j < a_nShort; ++j)
        for (int k = 0; k < j; ++k)
            pTail[k] += a_pShort[j] * a_pLong[a_nLong + k - j];
}

} // namespace

IppStatus ippsConv_64f(const double* a_pSrc1, int a_nLen1, const double* a_pSrc2, int a_nLen2, double* a_pDst) {
    if (a_pSrc1 == nullptr || a_pSrc2 == nullptr || a_pDst == nullptr)
        return kIppNullPtrErr;
    if (a_nLen1 <= 0 || a_nLen2 <= 0 || a_nLen1 - 1 > INT32_MAX - a_nLen2)
        return kIppSizeErr;
    // Let the outer loop run over the longer input for long inner loops.
    const double* pLong = a_nLen1 >= a_nLen2 ? a_pSrc1 : a_pSrc2;
    const double* pShort = a_nLen1 >= a_nLen2 ? a_pSrc2 : a_pSrc1;
    const int nLong = a_nLen1 >= a_nLen2 ? a_nLen1 : a_nLen2;
    const int nShort = a_nLen1 >= a_nLen2 ? a_nLen2 : a_nLen1;
    // Output k sums pShort[j] * pLong[k - j] over the j that keep both in
    // range, j rising. Where all taps are inside (the bulk, for a short filter
    // on a long signal) the vector kernel runs; the two edges go tap by tap
    // across all their outputs at once, so that no output waits on the
    // previous one, each output still adding its terms in the same order.
    ConvHead(pLong, pShort, nShort, a_pDst);
    nvp::ActiveVecKernels().pConvInner(pLong, pShort, nShort, a_pDst, nShort - 1, nLong);
    ConvTail(pLong, nLong, pShort, nShort, a_pDst);
    return kIppOk;
}

IppStatus ippsConvValid_64f(const double* a_pSrc1, int a_nLen1, const double* a_pSrc2, int a_nLen2, double* a_pDst) {
    if (a_pSrc1 == nullptr || a_pSrc2 == nullptr || a_pDst == nullptr)
        return kIppNullPtrErr;
    if (a_nLen2 <= 0 || a_nLen1 < a_nLen2)
        return kIppSizeErr;
    // Output k of the full convolution is written to a_pDst[k - (a_nLen2 -
    // 1)]: the kernel's blocks start at the same first output as in
    // ippsConv_64f, so every output adds the same terms in the same order.
    nvp::ActiveVecKernels().pConvInner(a_pSrc1 + (a_nLen2 - 1), a_pSrc2, a_nLen2, a_pDst, 0, a_nLen1 - a_nLen2 + 1);
    return kIppOk;
}
