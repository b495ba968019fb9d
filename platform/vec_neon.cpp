// Element-wise and convolution kernels for NEON (AArch64).
#include "cpu_features.h"
#if NALVOR_ARM_NEON
// NEON is part of the baseline here: no target region, and the kernels'
// unnamed namespace is all that keeps them to this file.
#define NALVOR_REAL_NEON
#include "simd_neon.h"
#include "simd_real.h"
#include "vec_kernels.h"

const nvp::VecKernels& nvp::VecKernelsNeon() { return CVecKernels<VNeon, RNeon>::kTable; }
#endif
