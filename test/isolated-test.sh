#!/bin/sh
# Runs one test program in a session of its own: a fresh HOME with its XDG folders, a
# private D-Bus session and an unlocked keyring. Tests that run side by side then never
# share settings, trash folders or secrets in the credential store.
#
#   isolated-test.sh <program> [arguments...]
#
# TAVREL_TEST_STORE_UNREACHABLE=1 keeps the caller's (unreachable) D-Bus address instead,
# for the tests of a credential store that cannot be reached.
base=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-test.XXXXXX") || exit 1
trap 'chmod -R u+rwX "$base" 2>/dev/null; rm -rf "$base"' EXIT INT TERM
export HOME="$base/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$base/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ "${TAVREL_TEST_STORE_UNREACHABLE:-}" = 1 ] || ! command -v dbus-run-session >/dev/null 2>&1; then
    "$@"
else
    # An empty password makes the daemon look for a prompter; any fixed one unlocks it.
    dbus-run-session -- sh -c 'printf tavrel-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
fi
