// FFT stages in plain C++: the reference path, and the only one off x86.
#include "fft_kernels.h"
#include "simd_scalar.h"

void nvp::FftRunScalar(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                       bool a_bInverse, double a_fScale) {
    RunFftWith<VScalar>(a_Layout, a_pSrc, a_pDst, a_pBuf, a_bInverse, a_fScale);
}
