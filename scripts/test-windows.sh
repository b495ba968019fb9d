#!/usr/bin/env bash
# Cross-builds Nalvor.dll for 32-bit and 64-bit Windows with MinGW-w64 and
# runs the whole test suite on each under Wine. Installs what it needs on a
# fresh Debian 12 machine (as root; otherwise prints the apt-get command).
# The DLLs land in build/ci-win-i686/bin and build/ci-win-x86_64/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core windows

# A fresh prefix, and one wineserver for the whole run. It is started here,
# detached from this script's output: a server that Wine starts by itself
# would inherit the output pipes of whoever runs the first test.
export WINEPREFIX="$root/build/ci-wine-prefix"
export WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
scripts/wine-run.sh --boot

for arch in i686 x86_64; do
    start=$SECONDS
    build="$root/build/ci-win-$arch"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" >/dev/null
    cmake --build "$build" -j "$jobs"
    if [[ $arch == x86_64 ]] && ! [[ -x /usr/lib/wine/wine64 ]] && ! command -v wine64 >/dev/null; then
        echo "64-bit Wine cannot run here: $build/bin/Nalvor.dll is built, not tested"
        continue
    fi
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
    # Which kernels the suite ran: the detection test prints it (AVX2 + FMA
    # wherever Wine's processor has them, on both DLLs).
    ctest --test-dir "$build" -R '^SimdDetection' -V | grep -o 'SIMD path: .*' || true
    echo "Windows $arch: built and tested in $((SECONDS - start)) s"
done
