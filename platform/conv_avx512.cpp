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
#include "cpu_features.h"
#if NALVOR_X86_SIMD
#include "simd_target.h"
// Everything shared is included before the target region (simd_target.h).
#include "vec_dispatch.h"

#include <immintrin.h>

NALVOR_TARGET_BEGIN_AVX512F
namespace nvp {
namespace {

// Outputs per block: 4 vectors of 8, each with two partial sums: 8
// accumulators keep two multiply-add units busy through their latency (16
// were no faster here) and fit the 8 vector registers of 32-bit code.
constexpr int kVectors = 4;
constexpr int kBlock = kVectors * 8;

void ConvInnerWide(const double* a_pLong, const double* a_pShort, int a_nShort, double* a_pDst, int a_nK0, int a_nK1) {
    const int nHalf = a_nShort / 2;
    int k = a_nK0;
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
