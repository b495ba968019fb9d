// Conversions between complex vectors and real planes (the join with a
// complex factor on the vector kernels, vec_kernels.h), magnitude, power and
// phase.
#include "checks.h"
#include "vec_dispatch.h"

#include <cmath>

using nvp::CheckArgs;

IppStatus ippsReal_64fc(const Ipp64fc* a_pSrc, double* a_pDstRe, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDstRe))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pDstRe[i] = a_pSrc[i].re;
    return kIppOk;
}

IppStatus ippsImag_64fc(const Ipp64fc* a_pSrc, double* a_pDstIm, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDstIm))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pDstIm[i] = a_pSrc[i].im;
    return kIppOk;
}

IppStatus ippsCplxToReal_64fc(const Ipp64fc* a_pSrc, double* a_pDstRe, double* a_pDstIm, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDstRe, a_pDstIm))
        return s;
    for (int i = 0; i < a_nLen; ++i) {
        a_pDstRe[i] = a_pSrc[i].re;
        a_pDstIm[i] = a_pSrc[i].im;
    }
    return kIppOk;
}

IppStatus ippsRealToCplx_64f(const double* a_pSrcRe, const double* a_pSrcIm, Ipp64fc* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcRe, a_pDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pDst[i] = Ipp64fc{a_pSrcRe[i], a_pSrcIm != nullptr ? a_pSrcIm[i] : 0.0};
    return kIppOk;
}

IppStatus ippsRealToCplxMulC_64f(const double* a_pSrcRe, const double* a_pSrcIm, Ipp64fc a_Val, Ipp64fc* a_pDst,
                                 int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcRe, a_pSrcIm, a_pDst))
        return s;
    nvp::ActiveVecKernels().pJoinMulC(a_pSrcRe, a_pSrcIm, a_Val, a_pDst, a_nLen);
    return kIppOk;
}

IppStatus ippsRealToCplxMulCStream_64f(const double* a_pSrcRe, const double* a_pSrcIm, Ipp64fc a_Val, Ipp64fc* a_pDst,
                                       int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcRe, a_pSrcIm, a_pDst))
        return s;
    nvp::ActiveVecKernels().pJoinMulCStream(a_pSrcRe, a_pSrcIm, a_Val, a_pDst, a_nLen);
    return kIppOk;
}

IppStatus ippsStreamFence() {
    // The fence of any instruction set orders the streaming stores of all.
    nvp::ActiveVecKernels().pStreamFence();
    return kIppOk;
}

namespace {

// Magnitudes of a_nLen <= kMagnitudeChunk samples. sqrt of the sum of squares
// is within one unit of the exact magnitude and several times faster than
// hypot, which serves only where the squares could overflow or lose precision
// to underflow (and for inf and NaN). The common case runs as one loop with
// no branch, which the compiler turns into vector code; a chunk with any
// sample out of that range is redone sample by sample.
constexpr int kMagnitudeChunk = 256;

void MagnitudeChunk(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen) {
    constexpr double kLow = 1e-290, kHigh = 1e290;
    double fOutside = 0.0; // a count, kept in doubles so that the loop vectorises
    for (int i = 0; i < a_nLen; ++i) {
        const double fP = a_pSrc[i].re * a_pSrc[i].re + a_pSrc[i].im * a_pSrc[i].im;
        fOutside += (fP >= kLow && fP <= kHigh) ? 0.0 : 1.0; // NaN counts too
        a_pDst[i] = std::sqrt(fP);
    }
    if (fOutside == 0.0)
        return;
    for (int i = 0; i < a_nLen; ++i) {
        const double fRe = a_pSrc[i].re, fIm = a_pSrc[i].im;
        const double fP = fRe * fRe + fIm * fIm;
        a_pDst[i] = (fP >= kLow && fP <= kHigh) ? std::sqrt(fP) : std::hypot(fRe, fIm);
    }
}

} // namespace

IppStatus ippsMagnitude_64fc(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDst))
        return s;
    for (int i = 0; i < a_nLen; i += kMagnitudeChunk)
        MagnitudeChunk(a_pSrc + i, a_pDst + i, a_nLen - i < kMagnitudeChunk ? a_nLen - i : kMagnitudeChunk);
    return kIppOk;
}

IppStatus ippsPowerSpectr_64fc(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pDst[i] = a_pSrc[i].re * a_pSrc[i].re + a_pSrc[i].im * a_pSrc[i].im;
    return kIppOk;
}

IppStatus ippsPhase_64fc(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pDst[i] = std::atan2(a_pSrc[i].im, a_pSrc[i].re);
    return kIppOk;
}
