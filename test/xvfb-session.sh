#!/bin/sh
# Runs one program on a virtual screen of its own, set up like a person's desktop: Xvfb with a
# window manager (openbox) and a panel with a tray (tint2). The program gets the X platform of
# the toolkit. Exits with 77 (skipped) when Xvfb is not installed.
#
#   xvfb-session.sh <program> [arguments...]
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed" >&2
    exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-xvfb.XXXXXX") || exit 1
pids=
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and names it on descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids=$!
tries=0
while [ ! -s "$dir/display" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if [ ! -s "$dir/display" ]; then
    cat "$dir/xvfb.log" >&2
    exit 1
fi
DISPLAY=:$(cat "$dir/display")
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM

# Runs until the condition holds, for five seconds at most.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1 || [ $tries -ge 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}

# Windows mapped before the window manager runs are never framed: wait for it (it names the
# current desktop on the root window), then for the panel's window.
if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    pids="$pids $!"
    command -v xdotool >/dev/null 2>&1 && wait_for xdotool get_desktop
fi
# TAVREL_TINT2_CONFIG names a panel configuration of the test's own (a panel on another edge).
if command -v tint2 >/dev/null 2>&1; then
    if [ -n "${TAVREL_TINT2_CONFIG:-}" ]; then
        tint2 -c "$TAVREL_TINT2_CONFIG" >/dev/null 2>&1 &
    else
        tint2 >/dev/null 2>&1 &
    fi
    pids="$pids $!"
    command -v xdotool >/dev/null 2>&1 && wait_for xdotool search --name '^tint2$'
fi

"$@"
status=$?
exit $status
