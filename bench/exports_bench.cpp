// The seven exports, each called as a host calls it (every call builds and
// frees its own objects). The estimators are set beside the transforms they
// need, done by FFTW with reused MEASURE plans: a lower bound for any
// implementation of the algorithm on FFTW. The shifters are set beside
// liquid-dsp's 24-tap filter over the same samples.
#include "bench_common.h"
#include "bench_fftw.h"

#include "nalvor.h"

#include <benchmark/benchmark.h>
#include <complex>
#include <cstring>
#include <fftw3.h>
#include <liquid/liquid.h>

namespace {

void Sizes(benchmark::internal::Benchmark* a_p) {
    for (int n : {1 << 10, 1 << 14, 1 << 16, 1 << 18, 1 << 20, 1000, 50000, 300000})
        a_p->Arg(n);
    a_p->Unit(benchmark::kMicrosecond);
}

int Pow2AtLeast(int a_n) {
    int n = 1;
    while (n < a_n)
        n *= 2;
    return n;
}

void Finish(benchmark::State& a_State, int a_nStatus) {
    if (a_nStatus != 0)
        a_State.SkipWithError("the export returned 1");
    a_State.SetItemsProcessed(a_State.iterations() * a_State.range(0));
}

void EstTimePhaseGainOurs(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> a = nvbench::Noise(static_cast<std::size_t>(n), 1);
    const std::vector<Ipp64fc> b = nvbench::DelayedCopy(a, 7);
    double fT = 0, fP = 0, fG = 0;
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= EstTimePhaseGain(a.data(), b.data(), n, n, &fT, &fP, &fG, 3);
        benchmark::DoNotOptimize(fT);
    }
    Finish(a_State, nStatus);
}

void EstimateMlFreqOurs(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    std::vector<Ipp64fc> x(static_cast<std::size_t>(n));
    double fPhase = 0.3;
    ippsTone_Direct_64fc(x.data(), n, 1.0, 0.0123, &fPhase, ippAlgHintNone);
    double fF = 0, fP = 0;
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= Estimate_ml_freq(x.data(), n, 3, &fF, &fP);
        benchmark::DoNotOptimize(fF);
    }
    Finish(a_State, nStatus);
}

// Reference: the transforms of an estimate on FFTW, a_nShort forward ones of
// N and one forward and one inverse of 4N, N the power of two at or above n.
void FftwTransforms(benchmark::State& a_State, int a_nShort) {
    const int nN = Pow2AtLeast(static_cast<int>(a_State.range(0)));
    const nvbench::CFftwPlan& pN = nvbench::MeasuredPlan(nN, FFTW_FORWARD);
    const nvbench::CFftwPlan& pF = nvbench::MeasuredPlan(4 * nN, FFTW_FORWARD);
    const nvbench::CFftwPlan& pI = nvbench::MeasuredPlan(4 * nN, FFTW_BACKWARD);
    for (const nvbench::CFftwPlan* p : {&pN, &pF, &pI}) {
        const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(p->m_nLen), 2);
        std::memcpy(p->m_pIn, x.data(), x.size() * sizeof(Ipp64fc));
    }
    for (auto _ : a_State) {
        for (int i = 0; i < a_nShort; ++i)
            fftw_execute(pN.m_Plan);
        fftw_execute(pF.m_Plan);
        fftw_execute(pI.m_Plan);
        benchmark::DoNotOptimize(pI.m_pOut);
        benchmark::ClobberMemory();
    }
    Finish(a_State, 0);
}

// Two captures: a reference part of n samples, a gap of 100, a measurement
// part of n samples.
struct SCaptures {
    explicit SCaptures(int a_n) : nLen(2 * a_n + 100), nRef(a_n) {
        s1 = nvbench::Noise(static_cast<std::size_t>(nLen), 3);
        s2 = nvbench::DelayedCopy(s1, 5);
    }
    int nLen, nRef;
    std::vector<Ipp64fc> s1, s2;
};

void CalibrateOurs(benchmark::State& a_State) {
    const SCaptures c(static_cast<int>(a_State.range(0)));
    double f[6] = {};
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= Calibrate(c.s1.data(), c.s2.data(), c.nLen, c.nLen, c.nRef, c.nRef, 100, &f[0], &f[1], &f[2], &f[3],
                             &f[4], &f[5]);
        benchmark::DoNotOptimize(f[0]);
    }
    Finish(a_State, nStatus);
}

void MeasureOurs(benchmark::State& a_State) {
    const SCaptures c(static_cast<int>(a_State.range(0)));
    double f[6] = {};
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= Measure(c.s1.data(), c.s2.data(), c.nLen, c.nLen, c.nRef, c.nRef, 100, 0.1, 0.01, 1.001, &f[0],
                           &f[1], &f[2], &f[3], &f[4], &f[5]);
        benchmark::DoNotOptimize(f[0]);
    }
    Finish(a_State, nStatus);
}

void ShiftOurs(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 4);
    std::vector<Ipp64fc> y(x.size());
    int nHead = 0, nTail = 0, nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= ShiftTimePhaseGain(x.data(), n, 3.3, 0.4, 1.2, y.data(), &nHead, &nTail);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State, nStatus);
}

void CompensateOurs(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 4);
    std::vector<Ipp64fc> y(x.size());
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= Compensate(x.data(), n, 3.3, 0.4, 1.2, y.data(), 64);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State, nStatus);
}

void FirLiquid(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    float h[24];
    for (int i = 0; i < 24; ++i)
        h[i] = static_cast<float>(std::sin(0.3 * (i - 11.3)) / (0.3 * (i - 11.3)));
    firfilt_crcf q = firfilt_crcf_create(h, 24);
    std::vector<liquid_float_complex> x(static_cast<std::size_t>(n), liquid_float_complex(0.5f, -0.25f)), y(x.size());
    for (auto _ : a_State) {
        firfilt_crcf_execute_block(q, x.data(), static_cast<unsigned>(n), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    firfilt_crcf_destroy(q);
    Finish(a_State, 0);
}

void GetMeasPartOurs(benchmark::State& a_State) {
    const SCaptures c(static_cast<int>(a_State.range(0)));
    std::vector<Ipp64fc> y(static_cast<std::size_t>(c.nLen));
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= GetMeasPart(c.s1.data(), c.nLen, c.nRef, 100, y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State, nStatus);
}

} // namespace

void nvbench::RegisterExportBenchmarks() {
    benchmark::RegisterBenchmark("EstTimePhaseGain/nalvor", EstTimePhaseGainOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("EstTimePhaseGain/fftw_transforms_only", FftwTransforms, 2)->Apply(Sizes);
    benchmark::RegisterBenchmark("Estimate_ml_freq/nalvor", EstimateMlFreqOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("Estimate_ml_freq/fftw_transforms_only", FftwTransforms, 0)->Apply(Sizes);
    benchmark::RegisterBenchmark("Calibrate/nalvor", CalibrateOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("Measure/nalvor", MeasureOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("ShiftTimePhaseGain/nalvor", ShiftOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("ShiftTimePhaseGain/liquid_crcf_24tap", FirLiquid)->Apply(Sizes);
    benchmark::RegisterBenchmark("Compensate/nalvor", CompensateOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("Compensate/liquid_crcf_24tap", FirLiquid)->Apply(Sizes);
    benchmark::RegisterBenchmark("GetMeasPart/nalvor", GetMeasPartOurs)->Apply(Sizes);
    RegisterBareFirBenchmarks(Sizes);
    RegisterEstimateFftwBenchmarks(Sizes);
}
