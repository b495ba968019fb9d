// Element-wise arithmetic on real and complex vectors.
#include "checks.h"

using nvp::CheckArgs;

namespace {

inline Ipp64fc CMul(Ipp64fc a_A, Ipp64fc a_B) {
    return Ipp64fc{a_A.re * a_B.re - a_A.im * a_B.im, a_A.re * a_B.im + a_A.im * a_B.re};
}

} // namespace

IppStatus ippsMul_64fc(const Ipp64fc* a_pSrc1, const Ipp64fc* a_pSrc2, Ipp64fc* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc1, a_pSrc2, a_pDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pDst[i] = CMul(a_pSrc1[i], a_pSrc2[i]);
    return kIppOk;
}

IppStatus ippsMul_64fc_I(const Ipp64fc* a_pSrc, Ipp64fc* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i] = CMul(a_pSrcDst[i], a_pSrc[i]);
    return kIppOk;
}

IppStatus ippsMul_64f_I(const double* a_pSrc, double* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i] *= a_pSrc[i];
    return kIppOk;
}

IppStatus ippsAdd_64f_I(const double* a_pSrc, double* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i] += a_pSrc[i];
    return kIppOk;
}

IppStatus ippsSub_64f_I(const double* a_pSrc, double* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i] -= a_pSrc[i];
    return kIppOk;
}

IppStatus ippsMulC_64f_I(double a_fVal, double* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i] *= a_fVal;
    return kIppOk;
}

IppStatus ippsMulC_64fc_I(Ipp64fc a_Val, Ipp64fc* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i] = CMul(a_pSrcDst[i], a_Val);
    return kIppOk;
}

IppStatus ippsConj_64fc_I(Ipp64fc* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i].im = -a_pSrcDst[i].im;
    return kIppOk;
}
