#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it, then builds the concurrency tests with ThreadSanitizer and runs
# them, with the block and twiddle caches on (their locks are what they
# check), the output files' writer thread, and the tool's live command
# (reader, estimator and writer threads, the page server's) against the
# simulated receiver.
# Any sanitizer report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core test tools live web python

# Every report is fatal; leaks are reported at exit.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
# What the suppressions leave out, and why: scripts/tsan-suppressions.txt.
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt

asan="$root/build/ci-asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNALVOR_WERROR=ON -DNALVOR_SANITIZE=address
cmake --build "$asan" -j "$jobs"
ctest --test-dir "$asan" --output-on-failure -j "$jobs"

tsan="$root/build/ci-tsan"
# Line tables are all a report needs (-g1): the build takes a quarter less time.
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALVOR_WERROR=ON -DNALVOR_SANITIZE=thread \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build "$tsan" -j "$jobs" --target concurrency_test block_cache_test fft_twiddle_cache_test \
    refined_estimate_test output_file_test event_hub_test bandpass_test nalvor-cli nalvorsim
for t in concurrency_test block_cache_test fft_twiddle_cache_test; do
    "$tsan/tests/$t"
done
# Output files are written by a thread of their own.
"$tsan/tools/recording/tests/output_file_test"
# The page server's stream, published to many clients at once.
"$tsan/tools/web/event_hub_test"
# The analysis library's estimates from many threads at once.
"$tsan/tests/refined_estimate_test" --gtest_filter='RefinedEstimate.Concurrent*'
"$tsan/tests/bandpass_test" --gtest_filter='Bandpass.Concurrent*'
# The tool's live command against the simulated receiver, and of the page
# tests those with threads at work: the live page, live lines streamed to the
# page, the server under many clients (the others draw recorded tracks).
PYTEST_ADDOPTS="-k 'test_live or fifty or beyond_the_limit'" \
    ctest --test-dir "$tsan" --output-on-failure --no-tests=error -j "$jobs" -R '^(live_tests|page_tests)$'
