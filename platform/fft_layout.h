// What the FFT kernels of every instruction set need to know of a transform.
//
// The transform is a radix-4 Stockham algorithm (decimation in frequency):
// stage t splits sub-transforms of length L = N / 4^t, interleaved at stride
// s = 4^t, into four of length L/4, so the result comes out in natural order
// with no reordering pass. An odd order ends with one radix-2 stage. Every
// stage with L >= 8 multiplies by its factors w_k(p) = e^(-2*pi*i*p*k/L),
// p < L/4, k = 1..3; they are stored per stage, stage after stage, in the
// order the kernels read them (FftTwiddleIndex).
#ifndef NALVOR_PLATFORM_FFT_LAYOUT_H
#define NALVOR_PLATFORM_FFT_LAYOUT_H

#include "primitives.h"

#include <cstddef>

namespace nvp {

struct FftLayout {
    int nOrder;
    int nLen;
    const Ipp64fc* pTwiddle;
};

// Large transforms run their last stages in groups of kFftBlockLength
// samples, two halves of a local area that stays in the L2 cache: groups of
// at least kFftMinBlockWidth sub-transforms, so that each row of a group
// spans whole cache lines.
constexpr int kFftBlockLength = 16384;
constexpr int kFftMinBlockWidth = 64;
constexpr int kFftBlocksFromOrder = 19;

inline bool FftUsesBlocks(int a_nOrder) { return a_nOrder >= kFftBlocksFromOrder; }

// Work buffer of a transform, in samples: the second array of the stages,
// and the local area of the groups.
inline std::size_t FftBufferLength(int a_nOrder) {
    const std::size_t nLen = std::size_t{1} << a_nOrder;
    return a_nOrder == 0 ? 0 : nLen + (FftUsesBlocks(a_nOrder) ? 2 * static_cast<std::size_t>(kFftBlockLength) : 0);
}

// Position of w_k(p) within its stage's block: pairs of p side by side, so
// that a two-sample vector loads w_k(p) and w_k(p+1) at once.
inline std::size_t FftTwiddleIndex(int a_nP, int a_nK) {
    return static_cast<std::size_t>(a_nP >> 1) * 6 + static_cast<std::size_t>(a_nK - 1) * 2 +
           static_cast<std::size_t>(a_nP & 1);
}

// Number of stored factors of all stages of a transform of 2^a_nOrder points.
inline std::size_t FftTwiddleCount(int a_nOrder) {
    std::size_t n = 0;
    for (long long nL = 1LL << a_nOrder; nL >= 8; nL /= 4)
        n += static_cast<std::size_t>(3 * (nL / 4));
    return n;
}

// Fills the factors of all stages (FftTwiddleCount of them), each the
// correctly rounded value or within one unit of it.
void FillFftTwiddles(int a_nOrder, Ipp64fc* a_pTw);

// Runs a whole transform. a_pSrc is read only; a_pBuf holds FftBufferLength;
// a_pDst may equal a_pSrc. The result is multiplied by a_fScale.
using FftRunFn = void (*)(const FftLayout& a_Layout, const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, Ipp64fc* a_pBuf,
                          bool a_bInverse, double a_fScale);

void FftRunScalar(const FftLayout&, const Ipp64fc*, Ipp64fc*, Ipp64fc*, bool, double);
void FftRunSse2(const FftLayout&, const Ipp64fc*, Ipp64fc*, Ipp64fc*, bool, double);
void FftRunAvx2(const FftLayout&, const Ipp64fc*, Ipp64fc*, Ipp64fc*, bool, double);
void FftRunNeon(const FftLayout&, const Ipp64fc*, Ipp64fc*, Ipp64fc*, bool, double);

} // namespace nvp

#endif
