// Run-time choice of the element-wise and convolution kernels
// (vec_kernels.h), one table per instruction set.
#ifndef NALVOR_PLATFORM_VEC_DISPATCH_H
#define NALVOR_PLATFORM_VEC_DISPATCH_H

#include "primitives.h"

namespace nvp {

struct VecKernels {
    void (*pMul)(const Ipp64fc* a_pA, const Ipp64fc* a_pB, Ipp64fc* a_pDst, int a_nLen);
    void (*pMulC)(const Ipp64fc* a_pA, Ipp64fc a_C, Ipp64fc* a_pDst, int a_nLen);
    void (*pJoinMulC)(const double* a_pRe, const double* a_pIm, Ipp64fc a_C, Ipp64fc* a_pDst, int a_nLen);
    void (*pJoinMulCStream)(const double* a_pRe, const double* a_pIm, Ipp64fc a_C, Ipp64fc* a_pDst, int a_nLen);
    void (*pStreamFence)();
    void (*pConvInner)(const double* a_pLong, const double* a_pShort, int a_nShort, double* a_pDst, int a_nK0,
                       int a_nK1);
};

const VecKernels& VecKernelsScalar();
const VecKernels& VecKernelsSse2();
const VecKernels& VecKernelsAvx2();
const VecKernels& VecKernelsNeon();
// The AVX2 + FMA table with the convolution in 512-bit vectors, for
// processors that have AVX-512F (Avx512Usable): the same bits as
// VecKernelsAvx2, each output summed in the same order.
const VecKernels& VecKernelsAvx2Wide();

// The table of the active instruction set (cpu_features.h).
const VecKernels& ActiveVecKernels();

} // namespace nvp

#endif
