// Tone, 24-tap filter and complex products: ours against plain loops, and the
// filter against liquid-dsp's firfilt_crcf (single precision).
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <complex> // before liquid.h: its complex types are then std::complex
#include <liquid/liquid.h>

namespace {

constexpr int kTaps = 24;

void Sizes(benchmark::internal::Benchmark* a_p) {
    for (int n : {1 << 10, 1 << 14, 1 << 16, 1 << 18, 1 << 20, 1000, 100000})
        a_p->Arg(n);
    a_p->Unit(benchmark::kMicrosecond);
}

void Finish(benchmark::State& a_State) { a_State.SetItemsProcessed(a_State.iterations() * a_State.range(0)); }

std::vector<double> Taps() {
    std::vector<double> h(kTaps);
    for (int i = 0; i < kTaps; ++i)
        h[static_cast<std::size_t>(i)] = std::sin(0.3 * (i - 11.5)) / (0.3 * (i - 11.5));
    return h;
}

void ToneOurs(benchmark::State& a_State) {
    std::vector<Ipp64fc> z(static_cast<std::size_t>(a_State.range(0)));
    for (auto _ : a_State) {
        double fPhase = 0.5;
        ippsTone_Direct_64fc(z.data(), static_cast<int>(z.size()), 1.0, 0.1234567, &fPhase, ippAlgHintNone);
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State);
}

void ToneSinCos(benchmark::State& a_State) {
    std::vector<Ipp64fc> z(static_cast<std::size_t>(a_State.range(0)));
    for (auto _ : a_State) {
        for (std::size_t k = 0; k < z.size(); ++k) {
            const double fA = 6.283185307179586 * 0.1234567 * static_cast<double>(k) + 0.5;
            z[k] = Ipp64fc{std::cos(fA), std::sin(fA)};
        }
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State);
}

// What the interpolator does: split, two real convolutions, join.
void FirOurs(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 3);
    const std::vector<double> h = Taps();
    std::vector<double> re(x.size()), im(x.size()), cre(x.size() + kTaps - 1), cim(cre.size());
    std::vector<Ipp64fc> y(x.size());
    for (auto _ : a_State) {
        ippsCplxToReal_64fc(x.data(), re.data(), im.data(), n);
        ippsConv_64f(h.data(), kTaps, re.data(), n, cre.data());
        ippsConv_64f(h.data(), kTaps, im.data(), n, cim.data());
        ippsRealToCplx_64f(cre.data() + kTaps - 1, cim.data() + kTaps - 1, y.data(), n - kTaps + 1);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State);
}

void FirPlain(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> x = nvbench::Noise(static_cast<std::size_t>(n), 3);
    const std::vector<double> h = Taps();
    std::vector<Ipp64fc> y(x.size());
    for (auto _ : a_State) {
        for (int k = 0; k + kTaps <= n; ++k) {
            double fRe = 0.0, fIm = 0.0;
            for (int j = 0; j < kTaps; ++j) {
                fRe += h[static_cast<std::size_t>(kTaps - 1 - j)] * x[static_cast<std::size_t>(k + j)].re;
                fIm += h[static_cast<std::size_t>(kTaps - 1 - j)] * x[static_cast<std::size_t>(k + j)].im;
            }
            y[static_cast<std::size_t>(k)] = Ipp64fc{fRe, fIm};
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State);
}

void FirLiquid(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<double> h = Taps();
    float hf[kTaps];
    for (int i = 0; i < kTaps; ++i)
        hf[i] = static_cast<float>(h[static_cast<std::size_t>(i)]);
    firfilt_crcf q = firfilt_crcf_create(hf, kTaps);
    std::vector<liquid_float_complex> x(static_cast<std::size_t>(n)), y(x.size());
    const std::vector<Ipp64fc> src = nvbench::Noise(x.size(), 3);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = liquid_float_complex(static_cast<float>(src[i].re), static_cast<float>(src[i].im));
    for (auto _ : a_State) {
        firfilt_crcf_execute_block(q, x.data(), static_cast<unsigned>(n), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    firfilt_crcf_destroy(q);
    Finish(a_State);
}

void MulOurs(benchmark::State& a_State) {
    const std::vector<Ipp64fc> a = nvbench::Noise(static_cast<std::size_t>(a_State.range(0)), 4);
    std::vector<Ipp64fc> b = nvbench::Noise(a.size(), 5);
    for (auto _ : a_State) {
        ippsMul_64fc_I(a.data(), b.data(), static_cast<int>(a.size()));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State);
}

void MulPlain(benchmark::State& a_State) {
    const std::vector<Ipp64fc> a = nvbench::Noise(static_cast<std::size_t>(a_State.range(0)), 4);
    std::vector<Ipp64fc> b = nvbench::Noise(a.size(), 5);
    for (auto _ : a_State) {
        for (std::size_t i = 0; i < a.size(); ++i)
            b[i] = Ipp64fc{b[i].re * a[i].re - b[i].im * a[i].im, b[i].re * a[i].im + b[i].im * a[i].re};
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    Finish(a_State);
}

} // namespace

void nvbench::RegisterPrimitiveBenchmarks() {
    benchmark::RegisterBenchmark("tone/nalvor", ToneOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("tone/sincos_loop", ToneSinCos)->Apply(Sizes);
    benchmark::RegisterBenchmark("fir24/nalvor", FirOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("fir24/plain_loop", FirPlain)->Apply(Sizes);
    benchmark::RegisterBenchmark("fir24/liquid_crcf", FirLiquid)->Apply(Sizes);
    benchmark::RegisterBenchmark("mul_64fc/nalvor", MulOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("mul_64fc/plain_loop", MulPlain)->Apply(Sizes);
}
