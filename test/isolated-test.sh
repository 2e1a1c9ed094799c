#!/bin/sh
# Runs one test program in a session of its own: a fresh HOME with its XDG folders, a
# private D-Bus session and an unlocked keyring. Tests that run side by side then never
# share settings, trash folders or secrets in the credential store.
#
#   isolated-test.sh <program> [arguments...]
#
# TAVREL_TEST_STORE_UNREACHABLE=1 keeps the caller's (unreachable) D-Bus address instead,
# for the tests of a credential store that cannot be reached.
#
# TAVREL_SANITIZER_REPORTS=1 (the sanitizer build) sends the sanitizer reports of the program
# and of every process it starts to files of this run. They are printed at the end and fail
# the test, also when the test read a child's output and never showed it, or ignored how a
# child ended.
base=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-test.XXXXXX") || exit 1
trap 'chmod -R u+rwX "$base" 2>/dev/null; rm -rf "$base"' EXIT INT TERM
export HOME="$base/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$base/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

reports=
if [ "${TAVREL_SANITIZER_REPORTS:-}" = 1 ]; then
    reports="$base/sanitizer-reports"
    mkdir -p "$reports"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports/report:log_exe_name=1"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$reports/report:log_exe_name=1"
fi

status=0
if [ "${TAVREL_TEST_STORE_UNREACHABLE:-}" = 1 ] || ! command -v dbus-run-session >/dev/null 2>&1; then
    "$@" || status=$?
else
    # An empty password makes the daemon look for a prompter; any fixed one unlocks it.
    dbus-run-session -- sh -c 'printf tavrel-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@" || status=$?
fi

if [ -n "$reports" ]; then
    for report in "$reports"/*; do
        [ -f "$report" ] || continue
        echo "== sanitizer report ${report##*/}:" >&2
        cat "$report" >&2
        [ "$status" -ne 0 ] || status=1
    done
fi
exit "$status"
