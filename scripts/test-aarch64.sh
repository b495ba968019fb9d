#!/usr/bin/env bash
# Cross-builds the library and its tests for Linux on 64-bit ARM with
# Debian's g++-aarch64-linux-gnu and runs the whole C++ suite under qemu-user
# (NEON kernels, run-time chosen). Emulation is slow, so the tests with the
# largest transforms use smaller sizes (NALVOR_TEST_EMULATED=1; every check
# still runs). Installs what it needs on a fresh Debian 12 machine (as root;
# otherwise prints the apt-get command).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core aarch64

start=$SECONDS
build="$root/build/ci-aarch64"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_WERROR=ON -DNALVOR_BUILD_TOOLS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-aarch64.cmake" >/dev/null
cmake --build "$build" -j "$jobs"
NALVOR_TEST_EMULATED=1 ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
# Which kernels ran: the detection test prints it.
NALVOR_TEST_EMULATED=1 ctest --test-dir "$build" -R '^SimdDetection' -V | grep -o 'SIMD path: .*' || true
echo "Linux aarch64 (qemu-user): built and tested in $((SECONDS - start)) s"
