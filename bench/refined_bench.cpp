// The refined estimate beside the export, on the same captures: its cost
// over the export's is the ratio the table shows (case "EstimateRefined",
// reference "export"). The refined estimate does not run the export (it
// starts from the correlation and asks the export only for a fallback),
// so the ratio is what it costs where a door would call the export instead.
// The captures are a noisy delayed copy as for the export's own benchmark
// (no large frequency offset, so no third pass).
#include "bench_common.h"

#include "nalvor.h"
#include "nalvor_analysis.h"

#include <benchmark/benchmark.h>

namespace {

void Sizes(benchmark::internal::Benchmark* a_p) {
    for (int order = 14; order <= 20; ++order)
        a_p->Arg(1 << order);
    a_p->Unit(benchmark::kMicrosecond);
}

void Refined(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> a = nvbench::Noise(static_cast<std::size_t>(n), 1);
    const std::vector<Ipp64fc> b = nvbench::DelayedCopy(a, 7);
    NalvorEstimate e{};
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= NalvorEstimateRefined(a.data(), b.data(), n, &e);
        benchmark::DoNotOptimize(e.time);
    }
    if (nStatus != 0)
        a_State.SkipWithError("NalvorEstimateRefined returned 1");
    a_State.SetItemsProcessed(a_State.iterations() * a_State.range(0));
}

void Export(benchmark::State& a_State) {
    const int n = static_cast<int>(a_State.range(0));
    const std::vector<Ipp64fc> a = nvbench::Noise(static_cast<std::size_t>(n), 1);
    const std::vector<Ipp64fc> b = nvbench::DelayedCopy(a, 7);
    double fT = 0, fP = 0, fG = 0;
    int nStatus = 0;
    for (auto _ : a_State) {
        nStatus |= EstTimePhaseGain(a.data(), b.data(), n, n, &fT, &fP, &fG, 3);
        benchmark::DoNotOptimize(fT);
    }
    if (nStatus != 0)
        a_State.SkipWithError("EstTimePhaseGain returned 1");
    a_State.SetItemsProcessed(a_State.iterations() * a_State.range(0));
}

} // namespace

void nvbench::RegisterRefinedBenchmarks() {
    benchmark::RegisterBenchmark("EstimateRefined/nalvor", Refined)->Apply(Sizes);
    benchmark::RegisterBenchmark("EstimateRefined/export", Export)->Apply(Sizes);
}
