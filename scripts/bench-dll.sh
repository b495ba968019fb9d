#!/usr/bin/env bash
# Times the 64-bit Nalvor.dll against the 32-bit one under Wine, side by side
# in one run: scripts/dll_timing.c loads each DLL and times EstTimePhaseGain
# (3 passes) and ShiftTimePhaseGain at 2^16 and 10^6 samples; the rounds
# alternate between the DLLs, and the fastest time of each case is kept.
# Prints each time and the ratio 64-bit / 32-bit (below 1: the 64-bit DLL is
# faster). Builds the DLLs in build/ci-win-<arch> (as scripts/test-windows.sh
# does) when they are missing.
# Usage: scripts/bench-dll.sh [rounds]        (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}

scripts/install-deps.sh core windows
export WINEPREFIX="${WINEPREFIX:-$root/build/ci-wine-prefix}"
export WINEDEBUG=-all

declare -A triple=([i686]=i686-w64-mingw32 [x86_64]=x86_64-w64-mingw32)
for arch in i686 x86_64; do
    build="$root/build/ci-win-$arch"
    if [[ ! -f "$build/bin/Nalvor.dll" ]]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_WERROR=ON \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" >/dev/null
        cmake --build "$build" --target nalvor
    fi
    "${triple[$arch]}-gcc-posix" -std=c99 -O2 -Wall -Wextra -Werror -Iinclude scripts/dll_timing.c -static \
        -o "$build/bin/dll_timing.exe"
done

out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((r = 0; r < rounds; ++r)); do
    for arch in i686 x86_64; do
        scripts/wine-run.sh "build/ci-win-$arch/bin/dll_timing.exe" "build/ci-win-$arch/bin/Nalvor.dll" 5 |
            sed "s/^/$arch /" >>"$out"
    done
done
awk '{ key = $2 " " $3; t = $4 + 0
       if (!(key in best32)) { best32[key] = 1e30; best64[key] = 1e30; order[++n] = key }
       if ($1 == "i686" && t < best32[key]) best32[key] = t
       if ($1 == "x86_64" && t < best64[key]) best64[key] = t }
     END { printf "%-28s %12s %12s %8s\n", "call, samples", "32-bit ms", "64-bit ms", "64/32"
           for (i = 1; i <= n; ++i) { k = order[i]
               printf "%-28s %12.2f %12.2f %8.2f\n", k, best32[k], best64[k], best64[k] / best32[k] } }' "$out"
