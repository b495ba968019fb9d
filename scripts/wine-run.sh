#!/usr/bin/env bash
# Runs a Windows program under Wine the way CTest runs a native one: the
# program's exit status, its output with Unix line ends, and nothing of Wine's
# own chatter. The cross toolchains use it as CMAKE_CROSSCOMPILING_EMULATOR.
# Usage: scripts/wine-run.sh PROGRAM.exe [ARG]...
#        scripts/wine-run.sh --boot      (only set the prefix up)
# WINEPREFIX picks the Wine prefix (default: one per user under TMPDIR); it is
# set up on first use.
set -uo pipefail

if ! command -v wine >/dev/null; then
    echo "wine-run: wine not found; install it with: scripts/install-deps.sh windows" >&2
    exit 127
fi
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/nalvor-wine-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: their installers would otherwise ask on first start.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The first use sets the prefix up, once however many tests start at the same
# time. Wine writes its registry files late, so a marker of our own tells when
# that is done. The server started here lingers a minute after the last
# program, so that a run of many tests starts Wine only once.
boot() {
    mkdir -p "$WINEPREFIX"
    [[ -f "$WINEPREFIX/.nalvor-booted" ]] && return 0
    (
        flock 9
        [[ -f "$WINEPREFIX/.nalvor-booted" ]] && exit 0
        # Programs that Wine leaves running must not hold the lock.
        wineserver -p60 </dev/null >/dev/null 2>&1 9>&-
        wineboot -i </dev/null >/dev/null 2>&1 9>&- || exit 1
        touch "$WINEPREFIX/.nalvor-booted"
    ) 9>"$WINEPREFIX/.nalvor-lock" || { echo "wine-run: cannot set up $WINEPREFIX" >&2; exit 1; }
}
boot
[[ "${1:-}" == "--boot" ]] && exit 0

# Wine leaves wineserver and its system processes running after the program
# ends, holding whatever output it was given. Given CTest's pipes, they would
# keep CTest waiting for the end of the output until they exit; given files,
# they hold nothing anybody waits for.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Now and then Wine fails to start a 64-bit program after 32-bit ones, and
# hands it to start.exe, which says so; the program never ran, so it is
# started again. Now and then, on a loaded machine, the wine loader itself
# dies of SIGSEGV as the program exits (status 139; a fault of the Windows
# program is reported by Wine as an exception instead): that run is repeated
# too, saying so, and a crash that comes back every time still fails.
for attempt in 1 2 3; do
    wine "$@" </dev/null >"$out" 2>"$err"
    status=$?
    if [[ $status -eq 139 && $attempt -lt 3 ]]; then
        echo "wine-run: the wine loader crashed (SIGSEGV) running $1 (attempt $attempt); running it again" >&2
        sleep 1
        continue
    fi
    [[ $status -ne 0 ]] && grep -qs "ShellExecuteEx failed" "$out" "$err" || break
    echo "wine-run: Wine could not start $1 (attempt $attempt)" >&2
    sleep 1
done
sed 's/\r$//' "$out"
sed 's/\r$//' "$err" >&2
exit $status
