#!/usr/bin/env bash
# Builds the library and the nalvor tool and runs `nalvor demo`: a synthetic
# two-path capture is calibrated, measured and compensated. Installs what it
# needs on a fresh Debian 12 machine (as root; otherwise prints the apt-get
# command).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core tools

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target nalvor-cli >/dev/null
"$build/tools/cli/nalvor" demo "$@"
