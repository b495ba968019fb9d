#!/usr/bin/env bash
# Checks the format of the sources, builds the library and the nalvor tool
# and runs every test: the C++ suite, the tool's and the Python package's
# tests and the installed-package checks natively; the suite again under
# AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer; a short
# run of every fuzz target; then the C++ suite cross-built for 32- and 64-bit
# Windows under Wine, as 32-bit Linux code with sanitizers, and for 64-bit ARM
# Linux under qemu-user. Installs what it needs on a fresh Debian 12 machine
# (as root; otherwise prints the apt-get command).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# The sources follow .clang-format; a file that does not is a failure.
format() {
    scripts/install-deps.sh test
    git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
    echo "format: all sources follow .clang-format"
}

native() {
    scripts/install-deps.sh core test tools web python gnuradio
    local build="$root/build/ci-release"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_WERROR=ON
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

# Each stage's output also goes to a log, from which the counts of all of
# CTest's runs are added up at the end.
mkdir -p build
log="$root/build/ci-test.log"
: >"$log"
durations=()
stage() {
    local name=$1 start=$SECONDS
    shift
    "$@" 2>&1 | tee -a "$log"
    durations+=("$name: $((SECONDS - start)) s")
}

stage "format" format
stage "native" native
# The same suite with the caches switched off, as a host that asks for it runs.
stage "native, caches off" env NALVOR_CACHES=0 ctest --test-dir "$root/build/ci-release" --output-on-failure -j "$jobs"
# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and (for
# the concurrency test) ThreadSanitizer, then a short run of every fuzz target.
stage "sanitizers (scripts/test-sanitizers.sh)" bash scripts/test-sanitizers.sh
stage "fuzzing (scripts/fuzz.sh)" bash scripts/fuzz.sh
stage "Windows (scripts/test-windows.sh)" bash scripts/test-windows.sh
stage "Linux -m32 with sanitizers (scripts/test-m32.sh)" bash scripts/test-m32.sh
stage "Linux aarch64 under qemu-user (scripts/test-aarch64.sh)" bash scripts/test-aarch64.sh

printf '%s\n' "${durations[@]}"
awk '/tests passed, [0-9]+ tests failed out of [0-9]+/ { failed += $4; all += $NF }
     END { printf "total: %d passed, %d failed\n", all - failed, failed }' "$log"
