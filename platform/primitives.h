// Vector primitive layer: storage, copies, element-wise arithmetic, complex and
// real conversion, reductions, convolution, complex FFT and tone generation on
// double and complex-double arrays.
//
// Every operation but the two storage calls returns an IppStatus: 0 on success,
// a negative code on failure. A failing call writes nothing. Lengths of 0 or
// less and null pointers are failures; callers rely on that for empty ranges.
// Argument order is always sources, destination, count.
#ifndef NALVOR_PLATFORM_PRIMITIVES_H
#define NALVOR_PLATFORM_PRIMITIVES_H

#include <cstdint>

#ifndef NALVOR_IPP64FC_DEFINED
#define NALVOR_IPP64FC_DEFINED
// One complex sample: two IEEE doubles, real part first (16 bytes).
typedef struct Ipp64fc {
    double re;
    double im;
} Ipp64fc;
#endif

static_assert(sizeof(Ipp64fc) == 16, "Ipp64fc must be two packed doubles");

typedef int IppStatus;

// Status codes of this layer. Only 0 means success.
enum : IppStatus {
    kIppOk = 0,
    kIppSizeErr = -6,
    kIppRangeErr = -7,
    kIppNullPtrErr = -8,
    kIppMemAllocErr = -9,
    kIppFftFlagErr = -13,
    kIppFftOrderErr = -15,
};

// Algorithm hint of the FFT and tone calls. Every value gives the same,
// accurate, result here.
enum IppHintAlgorithm { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };

// Scaling flags of an FFT plan.
enum : int {
    kFftDivFwdByN = 1,  // forward divided by N, inverse unscaled
    kFftDivInvByN = 2,  // forward unscaled, inverse divided by N
    kFftDivBySqrtN = 4, // both divided by sqrt(N)
    kFftNoDivByAny = 8, // neither scaled
};

// Largest FFT order accepted: its work buffer of 2^order complex samples must
// have a byte count that fits a signed 32-bit int, like every vector.
constexpr int kFftMaxOrder = 26;

struct FFTSpec_C_64fc; // opaque, created by ippsFFTInitAlloc_C_64fc

// Storage: 64-byte aligned blocks; null for a size of 0 or less or when the
// request cannot be satisfied. ippsFree accepts null.
std::uint8_t* ippsMalloc_8u(int a_nBytes);
void ippsFree(void* a_p);

// Copy and fill.
IppStatus ippsCopy_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, int a_nLen);
IppStatus ippsCopy_64f(const double* a_pSrc, double* a_pDst, int a_nLen);
IppStatus ippsZero_64fc(Ipp64fc* a_pDst, int a_nLen);
IppStatus ippsZero_64f(double* a_pDst, int a_nLen);
IppStatus ippsFlip_64f_I(double* a_pSrcDst, int a_nLen);

// Element-wise arithmetic. The in-place forms read a_pSrc and update a_pSrcDst.
IppStatus ippsMul_64fc(const Ipp64fc* a_pSrc1, const Ipp64fc* a_pSrc2, Ipp64fc* a_pDst, int a_nLen);
IppStatus ippsMul_64fc_I(const Ipp64fc* a_pSrc, Ipp64fc* a_pSrcDst, int a_nLen);
IppStatus ippsMul_64f_I(const double* a_pSrc, double* a_pSrcDst, int a_nLen);
IppStatus ippsAdd_64f_I(const double* a_pSrc, double* a_pSrcDst, int a_nLen);
IppStatus ippsSub_64f_I(const double* a_pSrc, double* a_pSrcDst, int a_nLen);
IppStatus ippsMulC_64f_I(double a_fVal, double* a_pSrcDst, int a_nLen);
IppStatus ippsMulC_64fc_I(Ipp64fc a_Val, Ipp64fc* a_pSrcDst, int a_nLen);
IppStatus ippsConj_64fc_I(Ipp64fc* a_pSrcDst, int a_nLen);

// Complex and real. ippsRealToCplx_64f takes a null a_pSrcIm for zero imaginary
// parts.
IppStatus ippsReal_64fc(const Ipp64fc* a_pSrc, double* a_pDstRe, int a_nLen);
IppStatus ippsImag_64fc(const Ipp64fc* a_pSrc, double* a_pDstIm, int a_nLen);
IppStatus ippsCplxToReal_64fc(const Ipp64fc* a_pSrc, double* a_pDstRe, double* a_pDstIm, int a_nLen);
IppStatus ippsRealToCplx_64f(const double* a_pSrcRe, const double* a_pSrcIm, Ipp64fc* a_pDst, int a_nLen);
// a_pDst[i] = (a_pSrcRe[i] + i * a_pSrcIm[i]) * a_Val in one pass: the bits of
// ippsRealToCplx_64f followed by ippsMulC_64fc_I, however the range is split
// into calls.
IppStatus ippsRealToCplxMulC_64f(const double* a_pSrcRe, const double* a_pSrcIm, Ipp64fc a_Val, Ipp64fc* a_pDst,
                                 int a_nLen);
// The same bits, written past the caches where the instruction set can (for
// outputs too large to stay in them). Other threads may see those writes
// late until ippsStreamFence has run after the last such call.
IppStatus ippsRealToCplxMulCStream_64f(const double* a_pSrcRe, const double* a_pSrcIm, Ipp64fc a_Val, Ipp64fc* a_pDst,
                                       int a_nLen);
// Orders the streamed writes before it ahead of all later writes: one fence
// a call, not one a piece, since each waits for the writes to drain.
IppStatus ippsStreamFence();
IppStatus ippsMagnitude_64fc(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen);
IppStatus ippsPowerSpectr_64fc(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen);
IppStatus ippsPhase_64fc(const Ipp64fc* a_pSrc, double* a_pDst, int a_nLen);

// Reductions. ippsDotProd_64f64fc is sum of r[i] * z[i], without conjugation.
// ippsMaxIndx_64f reports the lowest index among equal maxima.
IppStatus ippsSum_64f(const double* a_pSrc, int a_nLen, double* a_pSum);
IppStatus ippsSum_64fc(const Ipp64fc* a_pSrc, int a_nLen, Ipp64fc* a_pSum);
IppStatus ippsDotProd_64f64fc(const double* a_pSrc1, const Ipp64fc* a_pSrc2, int a_nLen, Ipp64fc* a_pDp);
IppStatus ippsMaxIndx_64f(const double* a_pSrc, int a_nLen, double* a_pMax, int* a_pIndx);

// Full linear convolution: a_nLen1 + a_nLen2 - 1 outputs. a_pDst must not
// overlap either source.
IppStatus ippsConv_64f(const double* a_pSrc1, int a_nLen1, const double* a_pSrc2, int a_nLen2, double* a_pDst);
// Only the outputs a_nLen2 - 1 .. a_nLen1 - 1 of that convolution, where all
// of the shorter a_pSrc2 (a_nLen2 <= a_nLen1) meets a_pSrc1, with the bits
// ippsConv_64f gives them for the same arguments: a_nLen1 - a_nLen2 + 1
// values.
IppStatus ippsConvValid_64f(const double* a_pSrc1, int a_nLen1, const double* a_pSrc2, int a_nLen2, double* a_pDst);

// Complex FFT of length 2^order, 0 <= order <= kFftMaxOrder. Forward kernel
// e^(-2*pi*i*k*t/N). a_pBuffer may be null only when the reported buffer size
// is 0. Source and destination may be the same array.
IppStatus ippsFFTInitAlloc_C_64fc(FFTSpec_C_64fc** a_ppSpec, int a_nOrder, int a_nFlag, IppHintAlgorithm a_eHint);
IppStatus ippsFFTGetBufSize_C_64fc(const FFTSpec_C_64fc* a_pSpec, int* a_pSize);
IppStatus ippsFFTFwd_CToC_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec,
                               std::uint8_t* a_pBuffer);
IppStatus ippsFFTInv_CToC_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, const FFTSpec_C_64fc* a_pSpec,
                               std::uint8_t* a_pBuffer);
IppStatus ippsFFTFree_C_64fc(FFTSpec_C_64fc* a_pSpec);

// Tone a_fMagn * e^(i*(2*pi*a_fRFreq*k + *a_pPhase)), k = 0 .. a_nLen-1.
// Needs a_fMagn > 0, 0 <= a_fRFreq < 1 and 0 <= *a_pPhase < 2*pi. On success
// *a_pPhase receives the phase that continues the tone at k = a_nLen.
IppStatus ippsTone_Direct_64fc(Ipp64fc* a_pDst, int a_nLen, double a_fMagn, double a_fRFreq, double* a_pPhase,
                               IppHintAlgorithm a_eHint);

#endif
