// Complex FFT: ours against FFTW with reused ESTIMATE and MEASURE plans.
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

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

void FftOurs(benchmark::State& a_State, bool a_bInverse) {
    const int nOrder = static_cast<int>(a_State.range(0));
    const std::size_t n = std::size_t{1} << nOrder;
    const COurPlan plan(nOrder);
    const std::vector<Ipp64fc> x = nvbench::Noise(n, 1);
    std::vector<Ipp64fc> y(n);
    for (auto _ : a_State) {
        if (a_bInverse)
            ippsFFTInv_CToC_64fc(x.data(), y.data(), plan.m_pSpec, plan.m_pBuf);
        else
            ippsFFTFwd_CToC_64fc(x.data(), y.data(), plan.m_pSpec, plan.m_pBuf);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    a_State.SetItemsProcessed(a_State.iterations() * static_cast<long long>(n));
}

// Forgetting the wisdom first keeps an ESTIMATE request from being served a
// plan measured by an earlier benchmark.
void FftFftw(benchmark::State& a_State, bool a_bInverse, unsigned a_nFlags) {
    const int nOrder = static_cast<int>(a_State.range(0));
    const int n = 1 << nOrder;
    fftw_forget_wisdom();
    fftw_complex* pIn = fftw_alloc_complex(static_cast<std::size_t>(n));
    fftw_complex* pOut = fftw_alloc_complex(static_cast<std::size_t>(n));
    fftw_plan plan = fftw_plan_dft_1d(n, pIn, pOut, a_bInverse ? FFTW_BACKWARD : FFTW_FORWARD, a_nFlags);
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 1);
    std::memcpy(pIn, x.data(), x.size() * sizeof(Ipp64fc)); // MEASURE planning overwrote the input
    for (auto _ : a_State) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(pIn);
    fftw_free(pOut);
    fftw_forget_wisdom();
    a_State.SetItemsProcessed(a_State.iterations() * static_cast<long long>(n));
}

void Register(const char* a_pCase, bool a_bInverse) {
    const std::string sCase = a_pCase;
    auto sized = [](benchmark::internal::Benchmark* a_p) { a_p->DenseRange(6, 22, 2)->Unit(benchmark::kMicrosecond); };
    sized(benchmark::RegisterBenchmark((sCase + "/nalvor").c_str(), FftOurs, a_bInverse));
    sized(benchmark::RegisterBenchmark((sCase + "/fftw_measure").c_str(), FftFftw, a_bInverse, FFTW_MEASURE));
    sized(benchmark::RegisterBenchmark((sCase + "/fftw_estimate").c_str(), FftFftw, a_bInverse, FFTW_ESTIMATE));
}

const bool g_bRegistered = [] {
    Register("fft_fwd", false);
    Register("fft_inv", true);
    return true;
}();

} // namespace
