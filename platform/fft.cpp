// Complex FFT of power-of-two length: the transform set-up (plan) and the
// choice of kernels. fft_layout.h describes the algorithm.
#include "checks.h"
#include "cpu_features.h"
#include "fft_layout.h"
#include "fft_twiddle_cache.h"

#include <cmath>
#include <new>
#include <utility>

// The header lives in a block of ippsMalloc_8u, so that an injected
// allocation failure can still make the plan fail; its factors are shared
// with the other plans of its order (fft_twiddle_cache.h).
struct FFTSpec_C_64fc {
    nvp::FftLayout layout; // points into twiddles
    double fFwdScale;
    double fInvScale;
    nvp::FftTwiddleTable twiddles; // null below 8 points, which need none
};

namespace {

// The exports use kFftDivInvByN only; the other flags are kept for CFft's
// documented a_nFlag and reached by the tests.
IppStatus ScalesForFlag(int a_nFlag, int a_nLen, double* a_pFwd, double* a_pInv) {
    const double fN = static_cast<double>(a_nLen);
    switch (a_nFlag) {
    case kFftDivFwdByN:
        *a_pFwd = 1.0 / fN;
        *a_pInv = 1.0;
        return kIppOk;
    case kFftDivInvByN:
        *a_pFwd = 1.0;
        *a_pInv = 1.0 / fN;
        return kIppOk;
    case kFftDivBySqrtN:
        *a_pFwd = *a_pInv = 1.0 / std::sqrt(fN);
        return kIppOk;
    case kFftNoDivByAny:
        *a_pFwd = *a_pInv = 1.0;
        return kIppOk;
    default:
        return kIppFftFlagErr;
    }
}

nvp::FftRunFn ChooseKernels(int a_nOrder) {
#if NALVOR_X86_SIMD
    // Below 8 points the vector kernels have nothing to run over.
    if (a_nOrder >= 3) {
        switch (nvp::ActiveSimdLevel()) {
        case nvp::SimdLevel::kAvx2Fma:
            return nvp::FftRunAvx2;
        case nvp::SimdLevel::kSse2:
            return nvp::FftRunSse2;
        case nvp::SimdLevel::kScalar:
        case nvp::SimdLevel::kNeon:
            break;
        }
    }
#elif NALVOR_ARM_NEON
    if (a_nOrder >= 3 && nvp::ActiveSimdLevel() == nvp::SimdLevel::kNeon)
        return nvp::FftRunNeon;
#else
    (void)a_nOrder;
#endif
    return nvp::FftRunScalar;
}

template <bool kInverse>
IppStatus Transform(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec, std::uint8_t* a_pBuffer) {
    if (a_pSrc == nullptr || a_pDst == nullptr || a_pSpec == nullptr)
        return kIppNullPtrErr;
    const double fScale = kInverse ? a_pSpec->fInvScale : a_pSpec->fFwdScale;
    if (a_pSpec->layout.nOrder == 0) {
        a_pDst[0] = Ipp64fc{a_pSrc[0].re * fScale, a_pSrc[0].im * fScale};
        return kIppOk;
    }
    if (a_pBuffer == nullptr)
        return kIppNullPtrErr;
    ChooseKernels(a_pSpec->layout.nOrder)(a_pSpec->layout, a_pSrc, a_pDst, reinterpret_cast<Ipp64fc*>(a_pBuffer),
                                          kInverse, fScale);
    return kIppOk;
}

} // namespace

IppStatus ippsFFTInitAlloc_C_64fc(FFTSpec_C_64fc** a_ppSpec, int a_nOrder, int a_nFlag, IppHintAlgorithm /*a_eHint*/) {
    if (a_ppSpec == nullptr)
        return kIppNullPtrErr;
    if (a_nOrder < 0 || a_nOrder > kFftMaxOrder)
        return kIppFftOrderErr;
    const int nLen = 1 << a_nOrder;
    double fFwd = 1.0, fInv = 1.0;
    if (IppStatus s = ScalesForFlag(a_nFlag, nLen, &fFwd, &fInv))
        return s;
    std::uint8_t* pBlock = ippsMalloc_8u(static_cast<int>(sizeof(FFTSpec_C_64fc)));
    if (pBlock == nullptr)
        return kIppMemAllocErr;
    nvp::FftTwiddleTable twiddles;
    if (nvp::FftTwiddleCount(a_nOrder) > 0) {
        twiddles = nvp::AcquireFftTwiddles(a_nOrder);
        if (twiddles == nullptr) {
            ippsFree(pBlock);
            return kIppMemAllocErr;
        }
    }
    FFTSpec_C_64fc* pSpec =
        new (pBlock) FFTSpec_C_64fc{nvp::FftLayout{a_nOrder, nLen, twiddles.get()}, fFwd, fInv, std::move(twiddles)};
    *a_ppSpec = pSpec;
    return kIppOk;
}

IppStatus ippsFFTGetBufSize_C_64fc(const FFTSpec_C_64fc* a_pSpec, int* a_pSize) {
    if (a_pSpec == nullptr || a_pSize == nullptr)
        return kIppNullPtrErr;
    // The stages alternate between the destination and an array of N
    // samples; large transforms add their local area (fft_layout.h).
    *a_pSize = static_cast<int>(nvp::FftBufferLength(a_pSpec->layout.nOrder) * sizeof(Ipp64fc));
    return kIppOk;
}

IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec,
                               std::uint8_t* a_pBuffer) {
    return Transform<false>(a_pSrc, a_pDst, a_pSpec, a_pBuffer);
}

IppStatus ippsFFTInv_CToC_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec,
                               std::uint8_t* a_pBuffer) {
    return Transform<true>(a_pSrc, a_pDst, a_pSpec, a_pBuffer);
}

IppStatus ippsFFTFree_C_64fc(FFTSpec_C_64fc* a_pSpec) {
    if (a_pSpec == nullptr)
        return kIppNullPtrErr;
    a_pSpec->~FFTSpec_C_64fc(); // drops its reference to the factors
    ippsFree(a_pSpec);
    return kIppOk;
}
