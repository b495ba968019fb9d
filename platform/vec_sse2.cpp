// Element-wise and convolution kernels for SSE2.
#include "cpu_features.h"
#if NALVOR_X86_SIMD
#include "simd_target.h"
// Everything shared is included before the target region (simd_target.h),
// so that only this file's own kernels are built for it.
#include "vec_dispatch.h"

#include <emmintrin.h>

NALVOR_TARGET_BEGIN_SSE2
#define NALVOR_REAL_SSE2
#include "simd_real.h"
#include "simd_sse2.h"
#include "vec_kernels.h"
NALVOR_TARGET_END

const nvp::VecKernels& nvp::VecKernelsSse2() { return CVecKernels<VSse2, RSse2>::kTable; }
#endif
