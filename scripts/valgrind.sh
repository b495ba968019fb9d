#!/usr/bin/env bash
# Runs the test suite under valgrind memcheck: any invalid access, use of an
# uninitialised value or leak fails the run. Not part of scripts/test.sh (the
# sanitizer builds cover the same ground faster); run it by hand.
#
# Usage: scripts/valgrind.sh [ctest arguments...]
# The three longest FFT tests (the naive-DFT checks of orders 11 and 12 and
# the order-24 round trip, one to several minutes each under valgrind) are
# left out by default; NALVOR_VALGRIND_ALL=1 runs them too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core test valgrind

# CMake runs every test executable (and the test discovery) through this
# command, so ctest's verdicts are valgrind's.
emulator="valgrind;--tool=memcheck;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite,indirect"
emulator+=";--track-origins=yes;--quiet"
build="$root/build/valgrind"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALVOR_BUILD_TOOLS=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"
cmake --build "$build" -j "$jobs"

skip=()
if [[ -z "${NALVOR_VALGRIND_ALL:-}" ]]; then
    skip=(-E 'Fft\.Order24RoundTripAndInPlace|FftOrder\.MatchesNaiveDft/1[12]$')
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${skip[@]}" "$@"
