#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their report, whose tables are
# also written to one markdown file: the FFT, tone, filter and products of the
# primitive layer and every export beside FFTW, kissfft and liquid-dsp in the
# same process (bench/nalvor_bench); the delay estimate from Python beside
# scipy; the tool's streaming commands on a long recording; the GNU Radio
# blocks beside GNU Radio's own. Each part says which machine it ran on.
# Installs what it needs on a fresh Debian 12 machine (as root; otherwise
# prints the apt-get command). A full run takes many minutes (FFTW's MEASURE
# planning of the large sizes alone takes a while); --quick runs small sizes
# once each, in well under a minute after the builds, for a first look at the
# tables (its figures are rough: one repetition, short runs).
# Usage: scripts/bench.sh [--quick] [report.md] [Google Benchmark options, e.g. --benchmark_filter=fft]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

quick=0
if [[ ${1:-} == --quick ]]; then
    quick=1
    shift
fi
build=build/bench
report=$build/report.md
if [[ $# -gt 0 && $1 != --* ]]; then
    report=$1
    shift
fi

scripts/install-deps.sh core bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_BENCHMARKS=ON \
    -DNALVOR_BUILD_TESTS=OFF -DNALVOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target nalvor_bench >/dev/null

mkdir -p "$(dirname "$report")"
{
    echo "# Nalvor benchmarks"
    echo
    echo "Commit $(git describe --always --dirty 2>/dev/null || echo unknown)$([[ $quick == 1 ]] && echo ', quick run (small sizes, one repetition: rough figures)')."
    echo "Each part below says which machine it ran on: its times belong to that machine; the ratios,"
    echo "measured side by side in one run, are what carries over to another."
} >"$report"

# Medians of three repetitions, run in a random order so that a busy spell of
# the machine does not fall on one side of a ratio: times drift between runs,
# ratios much less.
# On a shared machine the scheduler moves the process between cores, and each
# move empties its caches; pinned to one core (NALVOR_BENCH_CPU, by default
# the last this process may use), ours and each reference run under the same
# conditions, in the same process.
pin=()
if command -v taskset >/dev/null 2>&1; then
    # The last CPU of this shell's affinity list ("0-3,8,10-11" -> 11).
    last=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
    pin=(taskset -c "${NALVOR_BENCH_CPU:-$last}")
fi
if [[ $quick == 1 ]]; then
    # Sizes up to 2^16 (FFT orders up to 16), each run for a few milliseconds.
    runs=(--benchmark_min_time=0.02 '--benchmark_filter=/(6|8|10|12|14|16|1000|1024|16384|65536)$')
else
    runs=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
fi
"${pin[@]}" "$build/bench/nalvor_bench" "${runs[@]}" --benchmark_enable_random_interleaving=true \
    --markdown="$build/nalvor_bench.md" "$@"
{
    echo
    cat "$build/nalvor_bench.md"
} >>"$report"

# The parts below print markdown tables; each goes to the report as well.
part() {
    {
        echo
        "$@"
    } | tee -a "$report"
}

# The delay estimate (the package's default, the refined one of the
# analysis library) against scipy's correlation with a parabolic peak fit.
cmake --build "$build" -j "$jobs" --target nalvor nalvor_analysis >/dev/null
quick_scipy=()
[[ $quick == 1 ]] && quick_scipy=(--orders 10,14,16 --repeat 3)
NALVOR_LIBRARY="$root/$build/dll_project/libnalvor.so" \
    NALVOR_ANALYSIS_LIBRARY="$root/$build/analysis/libnalvor_analysis.so" PYTHONPATH="$root/python/src" \
    part /usr/bin/python3 bench/python/scipy_compare.py "${quick_scipy[@]}"

# The streaming commands on a long 2-channel recording: throughput per core
# and with every core, and peak memory (ARRAYS_SAMPLES sets the length;
# shift and compensate stream, so any length works).
cmake -S . -B build/bench-tool -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench-tool -j "$jobs" --target nalvor-cli >/dev/null
samples=${ARRAYS_SAMPLES:-$([[ $quick == 1 ]] && echo 4194304 || echo 134217728)}
part /usr/bin/python3 bench/python/arrays_bench.py build/bench-tool/tools/cli/nalvor --samples "$samples"

# The GNU Radio blocks in a flowgraph beside GNU Radio's own (align_cc against
# multiply_const_cc and mmse_resampler_cc; estimate_cc at 4 x 20 Msamples/s
# on 2 cores), under GNU Radio's interpreter.
scripts/install-deps.sh gnuradio
cmake -S . -B build/bench-tool -DNALVOR_GNURADIO=ON >/dev/null
cmake --build build/bench-tool -j "$jobs" --target nalvor_python >/dev/null
quick_gr=()
[[ $quick == 1 ]] && quick_gr=(--samples 1048576 --repeats 1 --estimate-blocks 8)
PYTHONPATH="$root/build/bench-tool/gr-nalvor/python" part /usr/bin/python3 bench/gnuradio/gr_bench.py "${quick_gr[@]}"

echo
echo "report written to $report"
