#!/bin/sh
# Fuzzes every fuzz target of a build for a bounded time, all at once, starting from the seed
# corpus of each (corpus/<name>, never written to) and keeping what they find below the work
# folder. Fails when a target crashed, broke one of its checks, leaked, or took too long on one
# input; the input that did it is kept there as crash-*, leak-*, timeout-* or oom-*, and the
# target's log is printed. Such an input goes to corpus/<name> with the fix, as a regression case.
#
#   run-fuzzers.sh <bin folder> <seconds> <work folder>
set -u
bin=$1
seconds=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work"
pids=
for program in "$bin"/fuzz_*; do
    [ -x "$program" ] || continue
    name=${program##*/}
    mkdir -p "$work/$name/corpus" "$work/$name/findings"
    # Sanitizer reports go to the log with libFuzzer's own, not to files.
    ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$name/findings/" \
        "$work/$name/corpus" "$here/corpus/$name" >"$work/$name/log" 2>&1 &
    pids="$pids $!:$name"
done

status=0
for entry in $pids; do
    pid=${entry%%:*}
    name=${entry#*:}
    if wait "$pid"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
        echo "$name: ${runs:-?} inputs, nothing found"
    else
        status=1
        echo "$name: FOUND SOMETHING; kept in $work/$name/findings:" >&2
        ls "$work/$name/findings" >&2
        tail -n 60 "$work/$name/log" >&2
    fi
done
exit $status
