// FFT stages for NEON (AArch64), the baseline of every 64-bit ARM processor.
#include "cpu_features.h"
#if NALVOR_ARM_NEON
#include "fft_kernels.h"
#include "simd_neon.h"

void nvp::FftRunNeon(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                     bool a_bInverse, double a_fScale) {
    RunFftWith<VNeon>(a_Layout, a_pSrc, a_pDst, a_pBuf, a_bInverse, a_fScale);
}
#endif
