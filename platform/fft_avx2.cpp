// FFT stages for AVX2 with FMA, chosen at run time where the processor has them.
#include "cpu_features.h"
#if NALVOR_X86_SIMD
#include "simd_target.h"
// Everything shared is included before the target region (simd_target.h),
// so that only this file's own kernels are built for it.
#include "fft_layout.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

NALVOR_TARGET_BEGIN_AVX2_FMA
#include "fft_kernels.h"
#include "simd_avx2.h"
NALVOR_TARGET_END

void nvp::FftRunAvx2(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                     bool a_bInverse, double a_fScale) {
    RunFftWith<VAvx2>(a_Layout, a_pSrc, a_pDst, a_pBuf, a_bInverse, a_fScale);
}
#endif
