#!/usr/bin/env bash
# Soak of the whole-run simulation: any number of seeds, one process per core, each taking
# every n-th seed. Prints how many seeds ran, seeds per second, and every failing seed with
# the command that replays it. Never a pass/fail test; the exit status is 1 when a seed
# failed, so that scripts can tell.
#
#   bench/soak_syncsimulation.sh [seeds] [first seed] [processes]
#
# Defaults: 10000 seeds from seed 1, one process per core. The build folder is
# $TAVREL_BUILD_DIR or build/; temporary trees go to /dev/shm when it exists (TMPDIR wins).
# The reports of failing seeds are kept in $TAVREL_SOAK_REPORTS (default: a new folder
# below the temporary folder, printed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TAVREL_BUILD_DIR:-$PWD/build}
program=$build/bin/bench_syncsimulation
seeds=${1:-10000}
first=${2:-1}
processes=${3:-$(nproc)}

if [ ! -x "$program" ]; then
    echo "No $program: build first (./test.sh builds everything)." >&2
    exit 2
fi
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
reports=${TAVREL_SOAK_REPORTS:-$(mktemp -d "${TMPDIR:-/tmp}/tavrel-soak.XXXXXX")}
mkdir -p "$reports"
logs=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-soak-logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT

echo "== $seeds seeds from $first on $processes processes"
start=$(date +%s.%N)
pids=()
for ((i = 0; i < processes; i++)); do
    # Process i takes seeds first+i, first+i+processes, ...
    count=$(( (seeds - i + processes - 1) / processes ))
    [ "$count" -gt 0 ] || continue
    "$program" --first $((first + i)) --count "$count" \
        --stride "$processes" --reports "$reports" >"$logs/$i.out" 2>"$logs/$i.err" &
    pids+=($!)
done
crashed=()
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        # The seed it was running when it ended.
        crashed+=("$(grep '^RUN' "$logs/$i.out" | tail -n 1 | cut -d' ' -f2)")
    fi
done
end=$(date +%s.%N)

ran=$(cat "$logs"/*.out | awk '/^RUN/ { n += 1 } END { print n + 0 }')
failed=$(cat "$logs"/*.out | grep -c '^FAIL' || true)
awk -v ran="$ran" -v start="$start" -v end="$end" -v failed="$failed" 'BEGIN {
    elapsed = end - start
    printf "== %d seeds in %.1f s: %.1f seeds per second, %d failed\n", ran, elapsed, ran / elapsed, failed
}'
if [ "$failed" -gt 0 ]; then
    grep -h '^FAIL' "$logs"/*.out | sort -t' ' -k2 -n | while read -r _ seed rest; do
        seed=${seed%:}
        echo "   seed $seed: $rest"
        echo "      replay: TAVREL_SIM_SEEDS=$seed $build/bin/testsyncrandom testSeeds"
    done
    echo "== reports in $reports"
fi
if [ "${#crashed[@]}" -gt 0 ]; then
    for seed in "${crashed[@]}"; do
        echo "   seed $seed: the process ended abnormally while running it; later seeds of that"
        echo "      process did not run. Replay: TAVREL_SIM_SEEDS=$seed $build/bin/testsyncrandom testSeeds"
    done
    cat "$logs"/*.err >&2
fi
[ "$failed" -eq 0 ] && [ "${#crashed[@]}" -eq 0 ] || exit 1
rmdir "$reports" 2>/dev/null || true
