#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. As root it runs
# apt-get; otherwise it prints the command to run.
# Usage: scripts/install-deps.sh [core|test|fuzz|valgrind]...
set -euo pipefail

# One group per kind of job; each job's script asks for the groups it needs.
declare -A groups=(
    [core]="cmake g++ ninja-build"
    [test]="libgtest-dev"
    [fuzz]="clang libclang-rt-14-dev"
    [valgrind]="valgrind"
)

wanted=()
for group in "${@:-core test}"; do
    for g in $group; do
        [[ -n "${groups[$g]:-}" ]] || { echo "unknown package group '$g'" >&2; exit 2; }
        wanted+=(${groups[$g]})
    done
done

missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    echo "missing packages; run as root:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
