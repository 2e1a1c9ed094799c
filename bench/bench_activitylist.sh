#!/bin/sh
# The tray's activity list at rest (bench_activitylist), this build beside an earlier one in the
# same run: for each number of rows, the window shown and then hidden, the earlier build and this
# one one after the other, so that both see the same load of the machine.
#
#   bench/bench_activitylist.sh [idle seconds] [rows,...] [spread hours]
#   defaults 60, 200,2000 and 8.
#
# TAVREL_BENCH_BUILD_DIR names this build (default build/), TAVREL_BENCH_BASE_BUILD_DIR an
# earlier one with bench_activitylist built (left out when unset).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVREL_BENCH_BUILD_DIR:-$root/build}
base=${TAVREL_BENCH_BASE_BUILD_DIR:-}
idle=${1:-60}
rows=${2:-200,2000}
hours=${3:-8}

builds="this=$build"
if [ -n "$base" ]; then
    if [ ! -x "$base/bin/bench_activitylist" ]; then
        echo "no bench_activitylist in $base/bin" >&2
        exit 2
    fi
    builds="earlier=$base $builds"
fi
if [ ! -x "$build/bin/bench_activitylist" ]; then
    echo "no bench_activitylist in $build/bin" >&2
    exit 2
fi

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $(echo "$rows" | tr ',' ' '); do
    for window in shown hidden; do
        for entry in $builds; do
            name=${entry%%=*}
            dir=${entry#*=}
            printf '%-8s ' "$name"
            "$dir/bin/bench_activitylist" "$n" "$window" "$idle" "$hours"
        done
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
