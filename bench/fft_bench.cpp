// Complex FFT: ours against FFTW with reused ESTIMATE and MEASURE plans.
#include "bench_common.h"
#include "bench_fftw.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fft.h>

#include <cstring>

namespace {

class COurPlan {
public:
    explicit COurPlan(int a_nOrder) {
        ippsFFTInitAlloc_C_64fc(&m_pSpec, a_nOrder, kFftDivInvByN, ippAlgHintNone);
        int nBytes = 0;
        ippsFFTGetBufSize_C_64fc(m_pSpec, &nBytes);
        m_pBuf = nBytes > 0 ? ippsMalloc_8u(nBytes) : nullptr;
    }
    ~COurPlan() {
        ippsFree(m_pBuf);
        ippsFFTFree_C_64fc(m_pSpec);
    }
    COurPlan(const COurPlan&) = delete;
    COurPlan& operator=(const COurPlan&) = delete;
    FFTSpec_C_64fc* m_pSpec = nullptr;
    std::uint8_t* m_pBuf = nullptr;
};

class CAligned {
public:
    explicit CAligned(std::size_t a_n)
        : m_p(reinterpret_cast<Ipp64fc*>(ippsMalloc_8u(static_cast<int>(a_n * sizeof(Ipp64fc))))) {}
    ~CAligned() { ippsFree(m_p); }
    CAligned(const CAligned&) = delete;
    CAligned& operator=(const CAligned&) = delete;
    Ipp64fc* m_p;
};

void FftOurs(benchmark::State& a_State, bool a_bInverse) {
    const int nOrder = static_cast<int>(a_State.range(0));
    const std::size_t n = std::size_t{1} << nOrder;
    const COurPlan plan(nOrder);
    // The 64-byte aligned blocks the library's own vectors use (a
    // std::vector is only 16-byte aligned, which costs the large orders).
    const CAligned x(n), y(n);
    const std::vector<Ipp64fc> noise = nvbench::Noise(n, 1);
    std::memcpy(x.m_p, noise.data(), n * sizeof(Ipp64fc));
    for (auto _ : a_State) {
        if (a_bInverse)
            ippsFFTInv_CToC_64fc(x.m_p, y.m_p, plan.m_pSpec, plan.m_pBuf);
        else
            ippsFFTFwd_CToC_64fc(x.m_p, y.m_p, plan.m_pSpec, plan.m_pBuf);
        benchmark::DoNotOptimize(y.m_p);
        benchmark::ClobberMemory();
    }
    a_State.SetItemsProcessed(a_State.iterations() * static_cast<long long>(n));
}

// An ESTIMATE plan is made afresh, with the wisdom forgotten first, so that
// it is not served a measured plan; MEASURE plans come from the cache
// (bench_fftw.h), planned once for all repetitions.
void FftFftw(benchmark::State& a_State, bool a_bInverse, unsigned a_nFlags) {
    const int n = 1 << static_cast<int>(a_State.range(0));
    const int nSign = a_bInverse ? FFTW_BACKWARD : FFTW_FORWARD;
    nvbench::CFftwPlan own;
    if (a_nFlags == FFTW_ESTIMATE) {
        fftw_forget_wisdom();
        own.Make(n, nSign, FFTW_ESTIMATE);
    }
    const nvbench::CFftwPlan& plan = a_nFlags == FFTW_ESTIMATE ? own : nvbench::MeasuredPlan(n, nSign);
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 1);
    std::memcpy(plan.m_pIn, x.data(), x.size() * sizeof(Ipp64fc)); // planning overwrote the input
    for (auto _ : a_State) {
        fftw_execute(plan.m_Plan);
        benchmark::DoNotOptimize(plan.m_pOut);
        benchmark::ClobberMemory();
    }
    a_State.SetItemsProcessed(a_State.iterations() * static_cast<long long>(n));
}

// kissfft as Debian packages it: single precision only, so it has half the
// memory traffic of ours; a bound, not a like-for-like comparison.
void FftKiss(benchmark::State& a_State, bool a_bInverse) {
    const int n = 1 << static_cast<int>(a_State.range(0));
    kiss_fft_cfg cfg = kiss_fft_alloc(n, a_bInverse ? 1 : 0, nullptr, nullptr);
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 1);
    std::vector<kiss_fft_cpx> in(x.size()), out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        in[i] = kiss_fft_cpx{static_cast<float>(x[i].re), static_cast<float>(x[i].im)};
    for (auto _ : a_State) {
        kiss_fft(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
    a_State.SetItemsProcessed(a_State.iterations() * static_cast<long long>(n));
}

void Register(const char* a_pCase, bool a_bInverse) {
    const std::string sCase = a_pCase;
    auto sized = [](benchmark::internal::Benchmark* a_p) { a_p->DenseRange(6, 22, 2)->Unit(benchmark::kMicrosecond); };
    sized(benchmark::RegisterBenchmark((sCase + "/nalvor").c_str(), FftOurs, a_bInverse));
    sized(benchmark::RegisterBenchmark((sCase + "/fftw_estimate").c_str(), FftFftw, a_bInverse, FFTW_ESTIMATE));
    sized(benchmark::RegisterBenchmark((sCase + "/fftw_measure").c_str(), FftFftw, a_bInverse, FFTW_MEASURE));
    sized(benchmark::RegisterBenchmark((sCase + "/kissfft_float").c_str(), FftKiss, a_bInverse));
}

} // namespace

void nvbench::RegisterFftBenchmarks() {
    Register("fft_fwd", false);
    Register("fft_inv", true);
}
