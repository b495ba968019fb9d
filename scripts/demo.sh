#!/usr/bin/env bash
# Builds the libraries, the nalvor tool, its manual pages and completion into
# build/demo and runs `nalvor demo`: a synthetic two-path capture is
# calibrated, measured and compensated. Ends by saying where the tool is and
# how to install it. Installs what it
# needs on a fresh Debian 12 machine (as root; otherwise prints the apt-get
# command).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh core tools

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_TESTS=OFF >/dev/null
# Everything, so that `cmake --install build/demo` works right after.
cmake --build "$build" -j "$jobs" >/dev/null
"$build/tools/cli/nalvor" demo "$@"
cat <<EOF

The tool is $build/tools/cli/nalvor. To install it with the libraries, manual
pages, completion and the Python package into ~/.local:
  cmake --install $build --prefix ~/.local
  export PATH="\$HOME/.local/bin:\$PATH"
EOF
