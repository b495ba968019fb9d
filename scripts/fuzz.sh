#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, several at once.
# Fails when any target finds a crash, a sanitizer report, a failed check, a
# leak or a hang; the input that did it is kept in build/fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [target...]       (default: every tests/fuzz/fuzz_*.cpp)
#   FUZZ_SECONDS=600 scripts/fuzz.sh        longer run, seconds per target (default 20)
#   FUZZ_JOBS=4                              targets run at once (default: cores)
# New inputs go to build/fuzz/corpus/<target>; the seeds in tests/fuzz/corpus
# are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

scripts/install-deps.sh core fuzz

build="$root/build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DNALVOR_BUILD_FUZZERS=ON -DNALVOR_BUILD_TESTS=OFF -DNALVOR_BUILD_TOOLS=OFF \
    -DNALVOR_WERROR=ON >/dev/null
cmake --build "$build" --target nalvor_fuzzers
# clang builds the same SIMD kernels as GCC: the fuzzers must run them.
"$build/tests/fuzz/simd_level_check"

if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    targets=()
    for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
mkdir -p "$build/logs" "$build/artifacts"

run_one() {
    local t=$1
    local dirs=("$build/corpus/$t")
    mkdir -p "${dirs[0]}"
    [[ -d "tests/fuzz/corpus/$t" ]] && dirs+=("tests/fuzz/corpus/$t")
    "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "${dirs[@]}" >"$build/logs/$t.log" 2>&1
}

declare -A pids=()
failed=()
for t in "${targets[@]}"; do
    [[ -x "$build/tests/fuzz/$t" ]] || { echo "no fuzz target $t" >&2; exit 2; }
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do sleep 0.2; done
    run_one "$t" &
    pids[$t]=$!
done
for t in "${targets[@]}"; do
    if wait "${pids[$t]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)
        echo "fuzz $t: ok, ${runs:-?} runs in ${seconds} s"
    else
        failed+=("$t")
        echo "fuzz $t: FAILED (log: $build/logs/$t.log)"
        tail -n 40 "$build/logs/$t.log"
    fi
done
[[ ${#failed[@]} -eq 0 ]]
