#!/usr/bin/env bash
# Builds the library and the nalvor tool and runs every test: the C++ suite,
# the tool's and the Python package's tests, and the checks that the installed
# CMake package and `pip install ./python` work. Installs what it needs on a
# fresh Debian 12 machine (as root; otherwise prints the apt-get command).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core test tools python

build="$root/build/ci-release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
