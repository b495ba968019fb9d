// FFT stages for SSE2, the x86 baseline (also of 32-bit builds with -msse2).
#include "cpu_features.h"
#if NALVOR_X86_SIMD
#include "simd_target.h"
// Everything shared is included before the target region (simd_target.h),
// so that only this file's own kernels are built for it.
#include "fft_layout.h"

#include <cstddef>
#include <cstring>
#include <emmintrin.h>

NALVOR_TARGET_BEGIN_SSE2
#include "fft_kernels.h"
#include "simd_sse2.h"
NALVOR_TARGET_END

void nvp::FftRunSse2(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                     bool a_bInverse, double a_fScale) {
    RunFftWith<VSse2>(a_Layout, a_pSrc, a_pDst, a_pBuf, a_bInverse, a_fScale);
}
#endif
