// Element-wise and convolution kernels in plain C++, and the run-time choice.
#include "cpu_features.h"
#include "simd_real.h"
#include "simd_scalar.h"
#include "vec_kernels.h"

const nvp::VecKernels& nvp::VecKernelsScalar() { return CVecKernels<VScalar, RScalar>::kTable; }

const nvp::VecKernels& nvp::ActiveVecKernels() {
#if NALVOR_X86_SIMD
    switch (ActiveSimdLevel()) {
    case SimdLevel::kAvx2Fma:
        return Avx512Usable() ? VecKernelsAvx2Wide() : VecKernelsAvx2();
    case SimdLevel::kSse2:
        return VecKernelsSse2();
    case SimdLevel::kScalar:
    case SimdLevel::kNeon:
        break;
    }
#elif NALVOR_ARM_NEON
    if (ActiveSimdLevel() == SimdLevel::kNeon)
        return VecKernelsNeon();
#endif
    return VecKernelsScalar();
}
