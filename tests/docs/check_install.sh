#!/usr/bin/env bash
# Installs a build tree into ~/.local of a fresh home, as the README says, and
# uses it from there alone, with a clean environment (no NALVOR_*, PYTHONPATH,
# LD_LIBRARY_PATH or PKG_CONFIG_PATH): the tool and its manual pages and
# completion, the C examples through pkg-config and through CMake, and the
# Python package.
# Usage: check_install.sh SOURCE BUILD HOME PYTHON
set -euo pipefail
source_dir=$1 build=$2 home=$3 python=$4
rm -rf "$home"
mkdir -p "$home"
prefix=$home/.local
cmake --install "$build" --prefix "$prefix" >/dev/null

clean() { env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 "$@"; }
fail() { echo "install check: $*" >&2; exit 1; }

# The tool, from PATH, finds its libraries by its run path.
clean nalvor --version
clean nalvor demo --save "$home/captures" >/dev/null
[[ -s $prefix/share/man/man1/nalvor.1 && -s $prefix/share/man/man1/nalvor-track.1 ]] || fail "manual pages missing"
clean man -l "$prefix/share/man/man1/nalvor-estimate.1" 2>/dev/null | grep -q -- "--method" ||
    fail "nalvor-estimate(1) does not show --method"

# Completion: a subcommand from its first letters, a flag of a subcommand.
completion=$prefix/share/bash-completion/completions/nalvor
[[ -s $completion ]] || fail "no bash completion at $completion"
complete_words() {
    clean bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                   _nalvor; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
complete_words nalvor tr | grep -qx track || fail "completion of 'nalvor tr' lacks track"
complete_words nalvor track --bl | grep -qx -- --block || fail "completion of 'nalvor track --bl' lacks --block"

# C through pkg-config, naming the prefix as docs/c.md does.
work=$home/c
mkdir -p "$work"
clean bash -c 'cc "$1" -o "$2" $(pkg-config --with-path="$3/lib/pkgconfig" --cflags --libs nalvor-analysis) \
               -Wl,-rpath,"$3/lib" -lm && "$2"' _ "$source_dir/examples/c/refined.c" "$work/refined" "$prefix" >/dev/null
# C through CMake's package.
clean cmake -S "$source_dir/examples/c" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
clean cmake --build "$work/build" >/dev/null
clean "$work/build/nalvor_example" >/dev/null
clean "$work/build/nalvor_refined_example" >/dev/null

# Python: the package and its three libraries from the installed files alone.
clean "$python" - "$prefix" "$home/captures" <<'PY'
import os, sys
prefix, captures = sys.argv[1], sys.argv[2]
import nalvor
assert os.path.realpath(nalvor.__file__).startswith(os.path.realpath(prefix)), nalvor.__file__
from importlib import metadata
assert nalvor.__version__ == metadata.version("nalvor"), (nalvor.__version__, metadata.version("nalvor"))
a, meta = nalvor.read(os.path.join(captures, "calibration-a"))
b, _ = nalvor.read(os.path.join(captures, "calibration-b"))
est = nalvor.estimate(a[:8192], b[:8192])
assert est.method == "refined" and abs(est.time - 3.27) < 1e-3, est
print("python from the installed tree:", nalvor.__file__, est.time)
PY
# A staged install (DESTDIR, as packagers make) lands every file under the stage once.
stage=$home/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr/local >/dev/null
[[ -x $stage/usr/local/bin/nalvor && -s $stage/usr/local/share/man/man1/nalvor.1 ]] || fail "staged install incomplete"
package=$(ls -d "$stage"/usr/local/lib/python3*/dist-packages/nalvor 2>/dev/null || true)
[[ -n $package && -s $package/core.py && -e $package/libnalvor.so ]] || fail "staged Python package missing or unlinked"
[[ ! -e $stage$stage ]] || fail "DESTDIR applied twice"

echo "install check: tool, manual pages, completion, C (pkg-config, CMake) and Python work from $prefix"
