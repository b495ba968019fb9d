// Reference of the shifters: a bare 24-tap real filter on complex doubles in
// AVX2 + FMA intrinsics (built with -O3 -march=native), no staging, no
// padding, no product: the floor of any shifter that filters each sample.
#include "bench_common.h"

#include <benchmark/benchmark.h>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace {

constexpr int kTaps = 24;

// y[k] = sum of h[j] * x[k + j], k < a_nOut; x holds a_nOut + 23 samples.
void BareFir(const Ipp64fc* a_pX, const double* a_pH, Ipp64fc* a_pY, int a_nOut) {
    const double* x = &a_pX[0].re;
    double* y = &a_pY[0].re;
    int k = 0;
    for (; k + 8 <= a_nOut; k += 8) { // 8 outputs: four vectors of two samples
        __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
        for (int j = 0; j < kTaps; ++j) {
            const __m256d h = _mm256_broadcast_sd(a_pH + j);
            for (int v = 0; v < 4; ++v)
                acc[v] = _mm256_fmadd_pd(h, _mm256_loadu_pd(x + 2 * (k + j) + 4 * v), acc[v]);
        }
        for (int v = 0; v < 4; ++v)
            _mm256_storeu_pd(y + 2 * k + 4 * v, acc[v]);
    }
    for (; k < a_nOut; ++k) {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            re += a_pH[j] * a_pX[k + j].re;
            im += a_pH[j] * a_pX[k + j].im;
        }
        a_pY[k] = Ipp64fc{re, im};
    }
}

void FirBareAvx2(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n) + kTaps - 1, 4);
    std::vector<Ipp64fc> y(static_cast<std::size_t>(n));
    double h[kTaps];
    for (int i = 0; i < kTaps; ++i)
        h[i] = std::sin(0.3 * (i - 11.3)) / (0.3 * (i - 11.3));
    for (auto _ : a_State) {
        BareFir(x.data(), h, y.data(), n);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    a_State.SetItemsProcessed(a_State.iterations() * a_State.range(0));
}

} // namespace

void nvbench::RegisterBareFirBenchmarks(void (*a_pSizes)(benchmark::internal::Benchmark*)) {
    benchmark::RegisterBenchmark("ShiftTimePhaseGain/bare_avx2_24tap", FirBareAvx2)->Apply(a_pSizes);
    benchmark::RegisterBenchmark("Compensate/bare_avx2_24tap", FirBareAvx2)->Apply(a_pSizes);
}
#else
void nvbench::RegisterBareFirBenchmarks(void (*)(benchmark::internal::Benchmark*)) {}
#endif
