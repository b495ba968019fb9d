// Element-wise and convolution kernels for AVX2 with FMA.
#include "cpu_features.h"
#if NALVOR_X86_SIMD
#include "simd_target.h"
// Everything shared is included before the target region (simd_target.h),
// so that only this file's own kernels are built for it.
#include "vec_dispatch.h"

#include <immintrin.h>

NALVOR_TARGET_BEGIN_AVX2_FMA
#define NALVOR_REAL_AVX2
#include "simd_avx2.h"
#include "simd_real.h"
#include "vec_kernels.h"
NALVOR_TARGET_END

const nvp::VecKernels& nvp::VecKernelsAvx2() { return CVecKernels<VAvx2, RAvx2>::kTable; }
#endif
