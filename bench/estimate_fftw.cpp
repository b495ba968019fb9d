// Reference of EstTimePhaseGain: the same estimation algorithm (two forward
// transforms of N, the cross spectrum, a forward and an inverse transform of
// 4N, the peak and three refinement passes) on FFTW, with MEASURE plans and
// buffers made once and reused, every O(N) step fused into as few passes as
// it allows, a fast tone (a rotation re-anchored every 256 samples), built
// with -O3 -march=native: what a careful implementation on FFTW achieves.
#include "bench_common.h"
#include "bench_fftw.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace {

using cd = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;

cd* C(fftw_complex* a_p) { return reinterpret_cast<cd*>(a_p); }

// Sums of tau * Im(q) and tau^2 * Re(q), q = r * e^(-2*pi*i*f*tau).
void SlopeSums(const cd* a_pR, int a_n, double a_fFreq, double* a_pS1, double* a_pS2) {
    double s1 = 0.0, s2 = 0.0;
    const cd step = std::polar(1.0, -kTwoPi * a_fFreq);
    for (int t0 = 0; t0 < a_n; t0 += 256) {
        cd w = std::polar(1.0, -kTwoPi * std::fmod(a_fFreq * t0, 1.0));
        const int t1 = std::min(a_n, t0 + 256);
        for (int t = t0; t < t1; ++t, w *= step) {
            const cd q = a_pR[t] * w;
            s1 += t * q.imag();
            s2 += static_cast<double>(t) * t * q.real();
        }
    }
    *a_pS1 = s1;
    *a_pS2 = s2;
}

// Sum of x[t] * e^(-2*pi*i*f*t).
cd Derotated(const cd* a_pX, int a_n, double a_fFreq) {
    cd s = 0.0;
    const cd step = std::polar(1.0, -kTwoPi * a_fFreq);
    for (int t0 = 0; t0 < a_n; t0 += 256) {
        cd w = std::polar(1.0, -kTwoPi * std::fmod(a_fFreq * t0, 1.0));
        const int t1 = std::min(a_n, t0 + 256);
        for (int t = t0; t < t1; ++t, w *= step)
            s += a_pX[t] * w;
    }
    return s;
}

struct SResult {
    double fTime, fPhase, fGain;
};

SResult Estimate(const cd* a_pA, const cd* a_pB, int a_n, const nvbench::CFftwPlan& a_N, const nvbench::CFftwPlan& a_F,
                 const nvbench::CFftwPlan& a_I, cd* a_pSpecA, cd* a_pX) {
    const int nN = a_N.m_nLen, nM = a_F.m_nLen;
    cd* pIn = C(a_N.m_pIn);
    cd* pOut = C(a_N.m_pOut);
    std::memcpy(pIn, a_pA, a_n * sizeof(cd));
    std::fill(pIn + a_n, pIn + nN, cd(0.0));
    fftw_execute(a_N.m_Plan);
    std::memcpy(a_pSpecA, pOut, nN * sizeof(cd));
    std::memcpy(pIn, a_pB, a_n * sizeof(cd));
    fftw_execute(a_N.m_Plan);
    // Cross spectrum from -N/2 to N/2-1, straight into the long input.
    cd* pLong = C(a_F.m_pIn);
    for (int i = 0; i < nN; ++i) {
        const int j = (i + nN / 2) & (nN - 1);
        pLong[i] = a_pSpecA[j] * std::conj(pOut[j]);
    }
    std::memcpy(a_pX, pLong, nN * sizeof(cd));
    std::fill(pLong + nN, pLong + nM, cd(0.0));
    fftw_execute(a_F.m_Plan);
    // Peak and power in one pass.
    cd* pSpec = C(a_F.m_pOut);
    cd* pPow = C(a_I.m_pIn);
    int j0 = 0;
    double fBest = -1.0;
    for (int j = 0; j < nM; ++j) {
        const double p = std::norm(pSpec[j]);
        if (p > fBest) {
            fBest = p;
            j0 = j;
        }
        pPow[j] = p;
    }
    double fFreq = static_cast<double>(j0 > nM / 2 ? j0 - nM : j0) / nM;
    double fTheta = std::arg(pSpec[j0]);
    fftw_execute(a_I.m_Plan); // unscaled: the slope ratio does not care
    const cd* pR = C(a_I.m_pOut);
    for (int i = 0; i < 3; ++i) {
        double s1 = 0, s2 = 0;
        SlopeSums(pR, nN, fFreq, &s1, &s2);
        fFreq += (s1 / kTwoPi) / s2;
        fTheta = std::arg(Derotated(a_pX, nN, fFreq));
    }
    double eA = 0, eB = 0;
    for (int t = 0; t < a_n; ++t) {
        eA += std::norm(a_pA[t]);
        eB += std::norm(a_pB[t]);
    }
    return SResult{nN * fFreq, fTheta, std::sqrt(eB / eA)};
}

void EstimateFftw(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    int nN = 1;
    while (nN < n)
        nN *= 2;
    const nvbench::CFftwPlan& pN = nvbench::MeasuredPlan(nN, FFTW_FORWARD);
    const nvbench::CFftwPlan& pF = nvbench::MeasuredPlan(4 * nN, FFTW_FORWARD);
    const nvbench::CFftwPlan& pI = nvbench::MeasuredPlan(4 * nN, FFTW_BACKWARD);
    const std::vector<Ipp64fc> a = nvbench::Noise(static_cast<std::size_t>(n), 1);
    const std::vector<Ipp64fc> b = nvbench::DelayedCopy(a, 7);
    std::vector<cd> specA(nN), x(nN);
    const cd* pA = reinterpret_cast<const cd*>(a.data());
    const cd* pB = reinterpret_cast<const cd*>(b.data());
    SResult r{};
    for (auto _ : a_State) {
        r = Estimate(pA, pB, n, pN, pF, pI, specA.data(), x.data());
        benchmark::DoNotOptimize(r);
    }
    if (std::fabs(r.fTime - 7.0) > 0.01)
        a_State.SkipWithError("the reference estimate is wrong");
    a_State.SetItemsProcessed(a_State.iterations() * a_State.range(0));
}

} // namespace

void nvbench::RegisterEstimateFftwBenchmarks(void (*a_pSizes)(benchmark::internal::Benchmark*)) {
    benchmark::RegisterBenchmark("EstTimePhaseGain/fftw_same_algorithm", EstimateFftw)->Apply(a_pSizes);
}
