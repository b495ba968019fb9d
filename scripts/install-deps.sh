#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. As root it runs
# apt-get; otherwise it prints the command to run.
# Usage: scripts/install-deps.sh GROUP... (core test tools live web python gnuradio windows m32 aarch64 bench plot fuzz valgrind)
set -euo pipefail

# One group per kind of job; each job's script asks for the groups it needs.
declare -A groups=(
    [core]="cmake g++ ninja-build"
    [test]="libgtest-dev clang-format git"
    [tools]="libcli11-dev nlohmann-json3-dev libarchive-dev libssl-dev help2man"
    # nalvor live and nalvor cal: SoapySDR devices and the calibration history
    # (nlohmann-json for the calibrations it prints).
    [live]="libsoapysdr-dev soapysdr-tools libsqlite3-dev nlohmann-json3-dev"
    # The page server of serve and live --serve, and the browser its tests drive.
    [web]="libcpp-httplib-dev libjs-chart.js libsqlite3-dev chromium chromium-driver python3-selenium python3-pil"
    [python]="python3-numpy python3-pytest python3-matplotlib python3-setuptools python3-pip python3-venv python3-dask python3-distributed"
    # The GNU Radio module gnuradio.nalvor (gr-nalvor/): GNU Radio 3.10 with
    # its companion's compiler grcc, pybind11 for the bindings (pygccxml and
    # castxml for regenerating them), nlohmann-json for calibration files.
    [gnuradio]="gnuradio gnuradio-dev pybind11-dev python3-pygccxml castxml nlohmann-json3-dev python3-numpy"
    # Cross builds for Windows, run under Wine; GoogleTest from its sources;
    # llvm-dlltool makes the MSVC import library, clang and lld-link test it.
    [windows]="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine wine32:i386 wine64 llvm clang lld"
    # 32-bit Linux build; GoogleTest from its sources. The versioned package:
    # the unversioned g++-multilib conflicts with the aarch64 cross compiler.
    [m32]="g++-12-multilib googletest"
    # Cross build for 64-bit ARM Linux, run under user-mode QEMU; GoogleTest
    # from its sources.
    [aarch64]="g++-aarch64-linux-gnu qemu-user googletest"
    # Google Benchmark, the references the benchmarks compare with, and
    # /usr/bin/time for the peak memory of the streaming commands.
    [bench]="libbenchmark-dev libfftw3-dev libliquid-dev libkissfft-dev python3-numpy python3-scipy time"
    # Plots of the accuracy study.
    [plot]="python3-matplotlib python3-numpy"
    # The fuzz targets of the tool's readers need the recording library's deps.
    [fuzz]="clang libclang-rt-14-dev nlohmann-json3-dev libarchive-dev libssl-dev"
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

# Packages of another architecture (wine32:i386) need it enabled first.
foreign=()
for pkg in "${missing[@]}"; do
    arch=${pkg#*:}
    [[ "$arch" != "$pkg" ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch" && foreign+=("$arch")
done
[[ ${#foreign[@]} -gt 0 ]] && mapfile -t foreign < <(printf '%s\n' "${foreign[@]}" | sort -u)

# Waits for another apt run to finish instead of failing.
apt_options=(-o DPkg::Lock::Timeout=600)
if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    for arch in "${foreign[@]}"; do
        dpkg --add-architecture "$arch"
    done
    apt-get "${apt_options[@]}" update -qq
    apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    echo "missing packages; run as root:" >&2
    for arch in "${foreign[@]}"; do
        echo "  sudo dpkg --add-architecture $arch" >&2
    done
    [[ ${#foreign[@]} -gt 0 ]] && echo "  sudo apt-get update" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
