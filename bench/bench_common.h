// Shared pieces of the benchmarks: input signals, and the naming that pairs
// our implementation with a reference for the ratio table.
//
// Benchmark names are "<case>/<implementation>/<size>"; the implementation
// "nalvor" is ours and every other one in the same case and size is a
// reference it is compared with.
#ifndef NALVOR_BENCH_COMMON_H
#define NALVOR_BENCH_COMMON_H

#include "platform/primitives.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace nvbench {

constexpr const char* kOurs = "nalvor";

// Registration, called by main in this order: the FFT first, so that its
// ESTIMATE plans are made while no MEASURE plan of FFTW exists yet.
void RegisterFftBenchmarks();
void RegisterPrimitiveBenchmarks();
void RegisterExportBenchmarks();
// The refined estimate of the analysis library beside the export.
void RegisterRefinedBenchmarks();
// References built for the native processor (bench/CMakeLists.txt), with the
// sizes of the export benchmarks.
void RegisterBareFirBenchmarks(void (*a_pSizes)(benchmark::internal::Benchmark*));
void RegisterEstimateFftwBenchmarks(void (*a_pSizes)(benchmark::internal::Benchmark*));

// Complex white noise of unit power, reproducible.
inline std::vector<Ipp64fc> Noise(std::size_t a_nLen, std::uint32_t a_nSeed) {
    std::mt19937_64 rng(a_nSeed);
    std::normal_distribution<double> g(0.0, 0.7071067811865476);
    std::vector<Ipp64fc> v(a_nLen);
    for (Ipp64fc& z : v)
        z = Ipp64fc{g(rng), g(rng)};
    return v;
}

// The second signal of an estimate: the first, delayed by a whole number of
// samples, rotated, scaled, plus a little noise.
inline std::vector<Ipp64fc> DelayedCopy(const std::vector<Ipp64fc>& a_X, int a_nDelay) {
    std::vector<Ipp64fc> y(a_X.size());
    const std::vector<Ipp64fc> e = Noise(a_X.size(), 99);
    const double fC = 0.8 * std::cos(0.7), fS = 0.8 * std::sin(0.7);
    for (std::size_t i = 0; i < y.size(); ++i) {
        const Ipp64fc x = a_X[(i + a_X.size() - static_cast<std::size_t>(a_nDelay)) % a_X.size()];
        y[i] = Ipp64fc{fC * x.re - fS * x.im + 0.01 * e[i].re, fS * x.re + fC * x.im + 0.01 * e[i].im};
    }
    return y;
}

} // namespace nvbench

#endif
