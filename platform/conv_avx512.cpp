// The convolution kernel of the AVX2 + FMA level on 512-bit vectors, for
// processors with AVX-512F: twice the outputs per instruction, the same
// bits. Each output is formed as the AVX2 kernel (vec_kernels.h) forms it,
// two partial sums over the halves of the taps, each a chain of fused
// multiply-adds with the taps in rising order, added at the end; a lane of
// a wider vector rounds exactly as a lane of a narrower one. The outputs are
// taken in blocks of 32 counted from the first, which are also whole blocks
// of the AVX2 kernel's 16, so the outputs left after the last block are
// passed to the AVX2 kernel starting on its own grid: its last, incomplete
// block is the same one, summed by its plain loop.
//
// For the shifter's 24 taps the block is unrolled: its inputs are loaded
// once, as 7 vectors, and the window of each tap and vector of outputs is
// cut from two of them in registers. The general kernel loads every window
// from memory, and 7 of 8 such loads straddle two cache lines: they, not the
// multiply-adds, set its pace.
#include "cpu_features.h"
#if NALVOR_X86_SIMD
#include "simd_target.h"
// Everything shared is included before the target region (simd_target.h).
#include "vec_dispatch.h"

#include <immintrin.h>
#include <utility>

NALVOR_TARGET_BEGIN_AVX512F
namespace nvp {
namespace {

// Outputs per block: 4 vectors of 8, each with two partial sums: 8
// accumulators keep two multiply-add units busy through their latency (16
// were no faster here) and fit the 8 vector registers of 32-bit code.
constexpr int kVectors = 4;
constexpr int kBlock = kVectors * 8;

// The 24-tap block of outputs k .. k + 31 at a_pAt = a_pLong + k. Output
// k + i takes a_pAt[i - J] for the taps J = 0 .. 23: the window of tap J for
// the vector v of outputs starts at offset 8v - J, from -23 to 24, which the
// 7 vectors W[m] at offsets -23 + 8m cover (the last one masked to the 7
// inputs that lie inside).
constexpr int kTaps24 = 24, kHalf24 = 12, kLead24 = kTaps24 - 1;

template <int kOffset> __m512d Window24(const __m512d* a_pW) {
    constexpr int nAt = kOffset + kLead24, m = nAt / 8, r = nAt % 8;
    if constexpr (r == 0)
        return a_pW[m];
    else
        // All lanes kept: the masked form, as GCC 12 warns of the plain
        // one's undefined pass-through.
        return _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(a_pW[m + 1]), _mm512_castpd_si512(a_pW[m]), r));
}

// Tap J into the partial sums of its half, for every vector of outputs.
template <int kJ, int... kV>
void Tap24(const double* a_pShort, const __m512d* a_pW, __m512d* a_pAcc, std::integer_sequence<int, kV...>) {
    const __m512d s = _mm512_set1_pd(a_pShort[kJ]);
    constexpr int nSum = kJ / kHalf24 * kVectors;
    ((a_pAcc[nSum + kV] = _mm512_fmadd_pd(s, Window24<8 * kV - kJ>(a_pW), a_pAcc[nSum + kV])), ...);
}

template <int... kJ>
void Block24(const double* a_pAt, const double* a_pShort, double* a_pDst, std::integer_sequence<int, kJ...>) {
    __m512d w[7];
    for (int m = 0; m < 6; ++m)
        w[m] = _mm512_loadu_pd(a_pAt - kLead24 + 8 * m);
    w[6] = _mm512_maskz_loadu_pd(0x7F, a_pAt - kLead24 + 48);
    __m512d acc[2 * kVectors];
    for (int v = 0; v < 2 * kVectors; ++v)
        acc[v] = _mm512_setzero_pd();
    // Taps in rising order: each partial sum takes its half's taps in order.
    (Tap24<kJ>(a_pShort, w, acc, std::make_integer_sequence<int, kVectors>{}), ...);
    for (int v = 0; v < kVectors; ++v)
        _mm512_storeu_pd(a_pDst + v * 8, _mm512_add_pd(acc[v], acc[v + kVectors]));
}

void ConvInnerWide(const double* a_pLong, const double* a_pShort, int a_nShort, double* a_pDst, int a_nK0, int a_nK1) {
    const int nHalf = a_nShort / 2;
    int k = a_nK0;
    if (a_nShort == kTaps24) {
        for (; k + kBlock <= a_nK1; k += kBlock)
            Block24(a_pLong + k, a_pShort, a_pDst + k, std::make_integer_sequence<int, kTaps24>{});
    }
    for (; k + kBlock <= a_nK1; k += kBlock) {
        __m512d acc[2 * kVectors];
        for (int v = 0; v < 2 * kVectors; ++v)
            acc[v] = _mm512_setzero_pd();
        for (int j = 0; j < nHalf; ++j) {
            const __m512d s0 = _mm512_set1_pd(a_pShort[j]), s1 = _mm512_set1_pd(a_pShort[j + nHalf]);
            const double* p0 = a_pLong + k - j;
            const double* p1 = p0 - nHalf;
            for (int v = 0; v < kVectors; ++v) {
                acc[v] = _mm512_fmadd_pd(s0, _mm512_loadu_pd(p0 + v * 8), acc[v]);
                acc[v + kVectors] = _mm512_fmadd_pd(s1, _mm512_loadu_pd(p1 + v * 8), acc[v + kVectors]);
            }
        }
        if (a_nShort & 1) {
            const __m512d s = _mm512_set1_pd(a_pShort[a_nShort - 1]);
            for (int v = 0; v < kVectors; ++v)
                acc[v] = _mm512_fmadd_pd(s, _mm512_loadu_pd(a_pLong + k - (a_nShort - 1) + v * 8), acc[v]);
        }
        for (int v = 0; v < kVectors; ++v)
            _mm512_storeu_pd(a_pDst + k + v * 8, _mm512_add_pd(acc[v], acc[v + kVectors]));
    }
    if (k < a_nK1)
        VecKernelsAvx2().pConvInner(a_pLong, a_pShort, a_nShort, a_pDst, k, a_nK1);
}

} // namespace
} // namespace nvp
NALVOR_TARGET_END

const nvp::VecKernels& nvp::VecKernelsAvx2Wide() {
    static const VecKernels kTable = [] {
        VecKernels t = VecKernelsAvx2();
        t.pConvInner = ConvInnerWide;
        return t;
    }();
    return kTable;
}
#endif
