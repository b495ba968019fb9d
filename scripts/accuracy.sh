#!/usr/bin/env bash
# Runs the Monte Carlo accuracy study and makes its tables, plots and key
# numbers. The full run (several minutes on many cores) writes docs/accuracy,
# the committed results; --quick (about a minute) writes build/accuracy/quick.
# Installs what it needs on a fresh Debian 12 machine (as root; otherwise
# prints the apt-get command).
# Usage: scripts/accuracy.sh [--quick] [--out DIR] [--threads N] [--seed S]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

out=docs/accuracy
args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --quick) args+=(--quick); out=build/accuracy/quick ;;
        --out) out="$2"; shift ;;
        *) args+=("$1") ;;
    esac
    shift
done

scripts/install-deps.sh core plot python

build=build/accuracy
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_ACCURACY=ON \
    -DNALVOR_BUILD_TESTS=OFF -DNALVOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target nalvor-accuracy >/dev/null
mkdir -p "$out"
"$build/bench/accuracy/nalvor-accuracy" --out "$out" "${args[@]}"
/usr/bin/python3 bench/accuracy/plot_accuracy.py "$out"
# The response across the band: the Python package on the same libraries.
quick=()
[[ " ${args[*]} " == *" --quick "* ]] && quick=(--quick)
NALVOR_LIBRARY="$build/dll_project/libnalvor.so" NALVOR_ANALYSIS_LIBRARY="$build/analysis/libnalvor_analysis.so" \
    PYTHONPATH=python/src /usr/bin/python3 bench/accuracy/bandpass_study.py --out "$out" "${quick[@]}"
