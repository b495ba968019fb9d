#!/usr/bin/env bash
# Builds the library and its tests as 32-bit Linux code (g++ -m32) with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs them: the 32-bit
# Windows target's sizes and pointer arithmetic, checked where sanitizers
# run. Installs what it needs on a fresh Debian 12 machine (as root;
# otherwise prints the apt-get command).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core m32

start=$SECONDS
build="$root/build/ci-m32-asan"
# Optimised, as the sanitizers find more in the code that ships, and the
# suite stays fast.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALVOR_WERROR=ON -DNALVOR_SANITIZE=address \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i686.cmake" >/dev/null
cmake --build "$build" -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "Linux -m32 with sanitizers: built and tested in $((SECONDS - start)) s"
