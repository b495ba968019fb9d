#!/usr/bin/env bash
# Builds the library and runs every test. Installs what it needs on a fresh
# Debian 12 machine (as root; otherwise prints the apt-get command).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core test

build="$root/build/ci-release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and (for
# the concurrency test) ThreadSanitizer, then a short run of every fuzz target.
bash scripts/test-sanitizers.sh
bash scripts/fuzz.sh
