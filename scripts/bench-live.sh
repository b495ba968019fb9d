#!/usr/bin/env bash
# Measures nalvor live in real time: the largest sample rate per channel at
# which 4 channels of the simulated receiver, paced at that rate, are tracked
# with every block estimated (none skipped) and no overflow, on 1 and on 2
# cores (taskset), with hop = block. Each rate is run for a few seconds; a
# rate passes when its run says so in its end line. Builds the release tool
# with the simulated receiver first.
# Usage: scripts/bench-live.sh [block (default 65536)] [seconds per run (default 3)]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
block=${1:-65536}
seconds=${2:-3}

scripts/install-deps.sh core tools live
build=build/bench-live
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNALVOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target nalvor-cli nalvorsim >/dev/null
export SOAPY_SDR_PLUGIN_PATH=$PWD/$build/tools/live/soapy-modules
nalvor=$build/tools/cli/nalvor

# The CPUs of this shell's affinity list, one a line ("0-3,8" -> 0 1 2 3 8),
# the last first (as scripts/bench.sh pins), or those of NALVOR_BENCH_CPUS.
cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | tac)
[[ -n "${NALVOR_BENCH_CPUS:-}" ]] && cpus=$(tr ',' '\n' <<<"$NALVOR_BENCH_CPUS")

# Prints "pass" or "fail skipped=.. overflows=.." for one rate (samples/s) on the CPUs $1.
run() {
    local list=$1 rate=$2 threads
    threads=$(tr ',' '\n' <<<"$list" | wc -l)
    taskset -c "$list" "$nalvor" live --device driver=nalvorsim,channels=4,pace=1,states=0 --channels 0,1,2,3 \
        --rate "$rate" --freq 100e6 --block "$block" --duration "$seconds" --threads "$threads" --queue 16 \
        --no-cal-db --json | tail -n 1 | python3 -c '
import json, sys
end = json.loads(sys.stdin.read())
ok = end["skipped"] == 0 and end["overflows"] == 0 and end["estimated"] == end["blocks"]
print("pass" if ok else "fail skipped=%d overflows=%d" % (end["skipped"], end["overflows"]))'
}

# The reference, side by side: the same blocks estimated offline by nalvor
# track from a recording of the simulated receiver, on the same CPUs.
ref_dir=$(mktemp -d)
trap 'rm -rf "$ref_dir"' EXIT
"$nalvor" live --device driver=nalvorsim,channels=4,states=0 --channels 0,1,2,3 --rate 1e6 --freq 100e6 \
    --block "$block" --duration 4 --wait --no-cal-db --raw "$ref_dir/ref.cf32" >/dev/null
offline() {
    local list=$1 threads start end
    threads=$(tr ',' '\n' <<<"$list" | wc -l)
    start=$(date +%s.%N)
    taskset -c "$list" "$nalvor" track "$ref_dir/ref.cf32" --channels 4 --rate 1e6 --block "$block" \
        --threads "$threads" --quiet >/dev/null 2>&1
    end=$(date +%s.%N)
    python3 -c "print('%.2f' % (4e6 / ($end - $start) / 1e6))"
}

for cores in 1 2; do
    list=$(head -n "$cores" <<<"$cpus" | paste -sd,)
    best=0
    for msps in 0.5 1 1.5 2 2.5 3 3.5 4 5 6 8 10 12 16 20; do
        rate=$(python3 -c "print(int($msps * 1e6))")
        verdict=$(run "$list" "$rate")
        echo "  $cores core(s) (CPUs $list), $msps Msps per channel: $verdict"
        [[ $verdict == pass ]] || break
        best=$msps
    done
    ref=$(offline "$list")
    echo "$cores core(s): every block of $block samples estimated up to $best Msps per channel (4 channels);" \
        "nalvor track offline on the same CPUs: $ref Msps per channel"
done
