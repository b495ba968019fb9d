// Element-wise arithmetic on real and complex vectors. The complex products
// run on the vector kernels of the processor (vec_kernels.h).
#include "checks.h"
#include "vec_dispatch.h"

using nvp::CheckArgs;

IppStatus ippsMul_64fc(const Ipp64fc* a_pSrc1, const Ipp64fc* a_pSrc2, Ipp64fc* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc1, a_pSrc2, a_pDst))
        return s;
    nvp::ActiveVecKernels().pMul(a_pSrc1, a_pSrc2, a_pDst, a_nLen);
    return kIppOk;
}

IppStatus ippsMul_64fc_I(const Ipp64fc* a_pSrc, Ipp64fc* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pSrcDst))
        return s;
    nvp::ActiveVecKernels().pMul(a_pSrcDst, a_pSrc, a_pSrcDst, a_nLen);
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
    nvp::ActiveVecKernels().pMulC(a_pSrcDst, a_Val, a_pSrcDst, a_nLen);
    return kIppOk;
}

IppStatus ippsConj_64fc_I(Ipp64fc* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcDst))
        return s;
    for (int i = 0; i < a_nLen; ++i)
        a_pSrcDst[i].im = -a_pSrcDst[i].im;
    return kIppOk;
}
