#!/usr/bin/env bash
# Builds and runs the benchmarks: the FFT, tone, filter and products of the
# primitive layer and every export, beside FFTW and liquid-dsp in the same
# process, then prints our time over each reference's and writes that table
# as markdown. Installs what it needs on a fresh Debian 12 machine (as root;
# otherwise prints the apt-get command). Takes several minutes: FFTW's
# MEASURE planning of the large sizes alone takes a while.
# Usage: scripts/bench.sh [table.md] [Google Benchmark options, e.g. --benchmark_filter=fft]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core bench

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_BENCHMARKS=ON \
    -DNALVOR_BUILD_TESTS=OFF -DNALVOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target nalvor_bench >/dev/null

table=${1:-$build/results.md}
[[ $# -gt 0 ]] && shift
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
"${pin[@]}" "$build/bench/nalvor_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --markdown="$table" "$@"
echo "table written to $table"

# The delay estimate (the package's default, the refined one of the
# analysis library) against scipy's correlation with a parabolic peak fit.
cmake --build "$build" -j "$jobs" --target nalvor nalvor_analysis >/dev/null
NALVOR_LIBRARY="$(pwd)/$build/dll_project/libnalvor.so" \
    NALVOR_ANALYSIS_LIBRARY="$(pwd)/$build/analysis/libnalvor_analysis.so" PYTHONPATH="$(pwd)/python/src" \
    /usr/bin/python3 bench/python/scipy_compare.py

# The streaming commands on a long 2-channel recording: throughput per core
# and with every core, and peak memory (ARRAYS_SAMPLES sets the length;
# shift and compensate stream, so any length works).
cmake -S . -B build/bench-tool -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench-tool -j "$jobs" --target nalvor-cli >/dev/null
/usr/bin/python3 bench/python/arrays_bench.py build/bench-tool/tools/cli/nalvor --samples "${ARRAYS_SAMPLES:-134217728}"

# The GNU Radio blocks in a flowgraph beside GNU Radio's own (align_cc against
# multiply_const_cc and mmse_resampler_cc; estimate_cc at 4 x 20 Msamples/s
# on 2 cores), under GNU Radio's interpreter.
scripts/install-deps.sh gnuradio
cmake -S . -B build/bench-tool -DNALVOR_GNURADIO=ON >/dev/null
cmake --build build/bench-tool -j "$jobs" --target nalvor_python >/dev/null
PYTHONPATH="$(pwd)/build/bench-tool/gr-nalvor/python" /usr/bin/python3 bench/gnuradio/gr_bench.py
