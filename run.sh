#!/usr/bin/env bash
# Tavrel in two minutes: builds the desktop program and the test server, serves a few sample
# files from a temporary folder, sets an account with a sync folder up from the command line
# and starts the desktop program on it, which keeps the folder in sync on its own: the first
# sync down, a local edit up within seconds, a change on the server down by push notification.
# Once the first sync is done the program is asked to open its tray window, as a second start
# of it does. Then it quits both. With a display the program shows itself there; without one it
# runs on a virtual screen of its own (Xvfb with a window manager and a panel with a tray), and
# the script keeps a picture of the tray window after each step in a folder it names.
#
#   ./run.sh              the desktop program (the main job)
#   ./run.sh --console    the console program instead: one sync per step, the same files
#
# TAVREL_RUN_SCREENSHOT_DIR names the pictures' folder (default: run-screenshots in the build
# folder), TAVREL_BUILD_DIR the build folder (default: build beside this script), TAVREL_JOBS the
# number of parallel build jobs (default: the number of processors). TAVREL_RUN_BUILT=1 runs
# what the build folder holds as it is: nothing is built or written there, and the pictures go
# to a new temporary folder unless TAVREL_RUN_SCREENSHOT_DIR names one.
# As root it first installs what is missing with apt-get (the list test.sh uses).
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}
mode=desktop
case "${1:-}" in
--console) mode=console ;;
"") ;;
*)
    echo "usage: $0 [--console]" >&2
    exit 2
    ;;
esac
program=Tavrel
[ "$mode" = console ] && program=Tavrelcmd

# shellcheck source=packages.sh
. "$here/packages.sh"
tavrel_install_missing_packages
if [ "$(id -u)" -ne 0 ]; then
    missing=$(tavrel_missing_packages | tr '\n' ' ')
    if [ -n "$missing" ]; then
        echo "Missing packages: $missing" >&2
        echo "Install them with apt-get, or start this script as root to have it do so." >&2
        exit 1
    fi
fi

# A build folder that root creates or fills in somebody else's checkout goes back to whoever
# owned it before (or owns the checkout), so that their next build still works.
owner=$(stat -c '%u:%g' "$here")
[ -d "$build" ] && owner=$(stat -c '%u:%g' "$build")

# The screenshot tool is built with the program: it is small, and the virtual screen needs it.
targets=("$program" tavrel_test_server)
[ "$mode" = desktop ] && targets+=(tavrel_screengrab)
# A build used as it is (TAVREL_RUN_BUILT set by the caller, not by the build below) must hold
# everything, and gets nothing of the run written into it.
if [ -n "${TAVREL_RUN_BUILT:-}" ] && [ -z "${TAVREL_RUN_OWN_BUILD:-}" ]; then
    for target in "${targets[@]}"; do
        if [ ! -x "$build/bin/$target" ]; then
            echo "TAVREL_RUN_BUILT is set, but $build/bin/$target is not built" >&2
            exit 1
        fi
    done
    export TAVREL_RUN_PICTURES_APART=1
fi
# The script starts itself again inside the keyring's session and the virtual screen; those
# runs find everything built.
if [ -z "${TAVREL_RUN_BUILT:-}" ]; then
    echo "== build (${targets[*]})"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    status=0
    cmake --build "$build" --parallel "${TAVREL_JOBS:-$(nproc)}" --target "${targets[@]}" || status=$?
    if [ "$(id -u)" -eq 0 ] && [ "$owner" != "0:0" ]; then
        chown -R "$owner" "$build"
    fi
    if [ $status -ne 0 ]; then
        echo "The build failed; run: cmake --build $build --target ${targets[*]}" >&2
        exit $status
    fi
    export TAVREL_RUN_BUILT=1 TAVREL_RUN_OWN_BUILD=1
fi
bin=$build/bin

# The desktop program keeps its app password in the credential store: it gets a private D-Bus
# session with an unlocked keyring of its own (in a throw-away home), as the tests do.
if [ "$mode" = desktop ] && [ -z "${TAVREL_RUN_KEYRING_HOME:-}" ]; then
    keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-demo-keyring.XXXXXX")
    # An empty password makes the daemon look for a prompter; any fixed one unlocks it.
    exec env TAVREL_RUN_KEYRING_HOME="$keyring_home" HOME="$keyring_home" dbus-run-session -- \
        sh -c 'printf tavrel-demo-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$0" "$@"' \
        "$here/run.sh" "$@"
fi

# Without a display the desktop program gets a virtual screen set up like a person's desktop,
# the one the tests' pictures are taken on; the script then takes pictures of the tray window.
if [ "$mode" = desktop ] && [ -z "${TAVREL_RUN_VIRTUAL_SCREEN:-}" ] && [ -z "${DISPLAY:-}" ] &&
    [ -z "${WAYLAND_DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    exec env TAVREL_RUN_VIRTUAL_SCREEN=1 "$here/test/xvfb-session.sh" "$here/run.sh" "$@"
fi

# Everything of the demo lives in one temporary folder, removed at the end.
demo=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-demo.XXXXXX")
server_pid=
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
    if [ -n "${TAVREL_RUN_KEYRING_HOME:-}" ]; then
        rm -rf "$TAVREL_RUN_KEYRING_HOME"
    fi
}
trap cleanup EXIT

mkdir -p "$demo/server/docs" "$demo/local" "$demo/home"
printf 'Welcome to Tavrel.\n' >"$demo/server/welcome.txt"
printf '# Notes\n- buy milk\n' >"$demo/server/docs/notes.md"
printf 'Q3 figures: 42\n' >"$demo/server/docs/report.txt"

user=demo
password=demo-password
app_password=demo-app-password-for-this-device
server_options=()
[ "$mode" = desktop ] && server_options=(--push --sharing --app-password "$app_password")
"$bin/tavrel_test_server" --port 0 --user "$user" --password "$password" \
    --folder "$demo/server" --max-seconds 600 "${server_options[@]}" >"$demo/server.log" 2>&1 &
server_pid=$!
url=
for _ in $(seq 100); do
    url=$(sed -n 's/^Listening on //p' "$demo/server.log")
    [ -n "$url" ] && break
    sleep 0.1
done
if [ -z "$url" ]; then
    echo "The test server did not start:" >&2
    cat "$demo/server.log" >&2
    exit 1
fi
host_port=${url#http://}
port=${host_port##*:}
echo "== test server on $url, serving $demo/server"

log_lines=0
# The server answers before it writes a change to its folder; this request is answered once
# everything before it is written.
wait_written() {
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /test-server/written HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' \
        "$host_port" >&3
    head -n 1 <&3 >/dev/null
    exec 3<&-
}

# The server's log lines since the last call: one per request, and below it what it wrote
# to its folder.
show_requests() {
    wait_written
    echo "-- $1:"
    tail -n +$((log_lines + 1)) "$demo/server.log" | sed 's/^/   /' || true
    log_lines=$(wc -l <"$demo/server.log")
}

show_folder() {
    echo "-- $1 ($2):"
    # Without the program's own files: journals, the server's records (ids, logins) and the
    # watcher's self-test file.
    (cd "$2" && find . -name '.sync_*' -prune -o -name '.tavrel-mirror-ids' -prune \
        -o -name '.tavrel-mirror-logins' -prune \
        -o -name '.brennicdrive.log' -prune -o -type f -print | sed 's|^\./||' | sort |
        while read -r file; do printf '   %-16s %s\n' "$file" "$(head -c 60 "$file" | tr '\n' ' ')"; done)
}

# One WebDAV request as any other client would send it, so the server changes without us.
server_put() {
    local body=$2 auth
    auth=$(printf '%s:%s' "$user" "$password" | base64 -w0)
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'PUT /remote.php/dav/files/%s/%s HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
        "$user" "$1" "$host_port" "$auth" "${#body}" "$body" >&3
    head -n 1 <&3 >/dev/null
    exec 3<&-
}

if [ "$mode" = desktop ]; then
    # The program's settings, log and local socket stay in the demo folder.
    mkdir -p "$demo/runtime" && chmod 700 "$demo/runtime"
    desktop_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$demo/home"
        XDG_RUNTIME_DIR="$demo/runtime")
    screenshots=
    if [ -n "${TAVREL_RUN_VIRTUAL_SCREEN:-}" ]; then
        screenshots=${TAVREL_RUN_SCREENSHOT_DIR:-}
        if [ -z "$screenshots" ] && [ -n "${TAVREL_RUN_PICTURES_APART:-}" ]; then
            screenshots=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-run-screenshots.XXXXXX")
        fi
        screenshots=${screenshots:-$build/run-screenshots}
        mkdir -p "$screenshots"
        rm -f "$screenshots"/[0-9]-*.png
        echo "== no display: the desktop program runs on a virtual screen ($DISPLAY) with a window"
        echo "   manager and a panel with a tray; pictures of its tray window go to:"
        echo "   $screenshots"
    elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        desktop_env+=(QT_QPA_PLATFORM=offscreen)
        echo "== no display and no Xvfb: the desktop program runs on the offscreen platform"
    fi

    # The tray window's X id while it is shown (it carries the program's name), or nothing.
    tray_window() {
        command -v xdotool >/dev/null 2>&1 || return 0
        xdotool search --onlyvisible --name '^Tavrel$' 2>/dev/null | head -n 1 || true
    }

    # Asks the running program to open its tray window the way a second start of it does. It
    # takes that only after it has run for ten seconds (earlier it would be a second start by a
    # session restore).
    open_tray_window() {
        local ran=$((SECONDS - program_started))
        if [ $ran -lt 11 ]; then
            echo "   (waiting $((11 - ran)) s: the program takes the request after ten seconds)"
            sleep $((11 - ran))
        fi
        echo "   \$ Tavrel      (a second start: the running program opens its tray window)"
        "${desktop_env[@]}" "$bin/Tavrel" >/dev/null 2>&1 || true
        if [ -z "$screenshots" ]; then
            echo "   The tray window is open on your display."
            return 0
        fi
        for _ in $(seq 100); do
            [ -n "$(tray_window)" ] && return 0
            sleep 0.1
        done
        echo "   The tray window did not open." >&2
    }

    grab() {
        env XDG_RUNTIME_DIR="$demo/runtime" "$bin/tavrel_screengrab" "$@"
    }

    # A picture of the tray window, named after the step; with "screen" also one of the whole
    # screen, panel and tray icon included.
    picture() {
        [ -n "$screenshots" ] || return 0
        # The run that brought the last change adds its rows as it ends; they are drawn a
        # moment later.
        local started finished id
        for _ in $(seq 100); do
            started=$(grep -c 'Sync started for folder' "$demo/tavrel.log" || true)
            finished=$(grep -c 'Sync finished for folder' "$demo/tavrel.log" || true)
            [ "$started" = "$finished" ] && break
            sleep 0.1
        done
        sleep 1
        id=$(tray_window)
        if [ -z "$id" ]; then
            # It closes when it loses the focus, as a tray window does.
            echo "   (the tray window had closed; it is opened again)"
            open_tray_window
            sleep 1
            id=$(tray_window)
        fi
        if [ -z "$id" ]; then
            echo "   (the tray window is not shown: no picture $1)"
            return 0
        fi
        if grab "$screenshots/$1.png" "$id"; then
            echo "   picture of the tray window: $screenshots/$1.png"
        fi
        if [ "${2:-}" = screen ] && grab "$screenshots/$1-screen.png"; then
            echo "   picture of the whole screen: $screenshots/$1-screen.png"
        fi
    }

    # Waits until the file holds the text; the seconds it took, or a failure.
    wait_for() {
        local file=$1 text=$2 start=$SECONDS
        for _ in $(seq 600); do
            if [ -f "$file" ] && [ "$(cat "$file")" = "$text" ]; then
                echo "   arrived after $((SECONDS - start)) s: $file"
                return 0
            fi
            sleep 0.1
        done
        echo "It did not arrive: $file" >&2
        echo "-- the program's log:" >&2
        tail -n 40 "$demo/tavrel.log" >&2 || true
        exit 1
    }

    log_lines=$(wc -l <"$demo/server.log")
    echo
    echo "== 1. the account and its folder are set up from the command line"
    echo "   \$ Tavrel --serverurl $url --userid $user --apppassword ... --localdirpath $demo/local"
    status=0
    "${desktop_env[@]}" "$bin/Tavrel" --logfile "$demo/setup.log" --serverurl "$url" \
        --userid "$user" --apppassword "$app_password" --localdirpath "$demo/local" || status=$?
    grep -h 'setup from command line' "$demo/setup.log" |
        sed -E 's/^[^]]*\][[:space:]]*:[[:space:]]*/   /' || true
    if [ $status -ne 0 ]; then
        echo "The set-up failed (exit status $status)." >&2
        exit $status
    fi

    echo
    echo "== 2. the desktop program starts and brings the server's files down"
    "${desktop_env[@]}" "$bin/Tavrel" --logfile "$demo/tavrel.log" --logflush \
        >"$demo/tavrel.out" 2>&1 &
    program_pid=$!
    program_started=$SECONDS
    wait_for "$demo/local/docs/notes.md" "$(cat "$demo/server/docs/notes.md")"
    show_folder "local folder" "$demo/local"
    echo "-- the first sync is done: the tray window"
    open_tray_window
    picture 2-first-sync screen

    echo
    echo "== 3. a local edit and a new local file go up on their own"
    printf -- '- call the bank\n' >>"$demo/local/docs/notes.md"
    printf 'Written on this machine.\n' >"$demo/local/todo.txt"
    wait_for "$demo/server/todo.txt" "Written on this machine."
    wait_for "$demo/server/docs/notes.md" "$(cat "$demo/local/docs/notes.md")"
    show_requests "requests of the desktop program that the server answered"
    picture 3-local-edit

    echo
    echo "== 4. a change made on the server comes down, announced by push notification"
    server_put docs/report.txt $'Q3 figures: 43 (corrected)\n'
    wait_for "$demo/local/docs/report.txt" "Q3 figures: 43 (corrected)"
    show_requests "somebody else's request, then the desktop program's"
    show_folder "local folder" "$demo/local"
    show_folder "server's files" "$demo/server"
    echo "-- what the program's log says about its runs:"
    grep -h -E 'Sync (started|finished) for folder|Got files push notification' "$demo/tavrel.log" |
        sed -E 's/^[^]]*\][[:space:]]*:[[:space:]]*/   /' || true
    echo "-- the tray window lists what this machine did; changes from the server add no row"
    picture 4-server-change

    echo
    echo "== 5. the desktop program quits"
    echo "   \$ Tavrel --quit      (a second start: it hands the request to the running program)"
    quit_status=0
    quit_started=$SECONDS
    "${desktop_env[@]}" "$bin/Tavrel" --quit >"$demo/quit.out" 2>&1 || quit_status=$?
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    if [ $quit_status -ne 0 ]; then
        echo "   The request did not reach the running program (exit status $quit_status):" >&2
        sed 's/^/   /' "$demo/quit.out" >&2
    else
        echo "   The running program took the request and quit after $((SECONDS - quit_started)) s."
    fi
    echo "-- Tavrel exit status: $status"
    if [ -n "$screenshots" ]; then
        if [ "$(id -u)" -eq 0 ] && [ "$owner" != "0:0" ]; then
            chown -R "$owner" "$screenshots"
        fi
        echo "-- the pictures of the tray window, one per step:"
        for shot in "$screenshots"/[0-9]-*.png; do
            [ -f "$shot" ] && echo "   $shot"
        done
    fi
    echo
    echo "== done: both changes arrived; the demo folder is removed again."
    echo "   The console program's demo: ./run.sh --console"
    exit $status
fi

# The client reads its login from a netrc file that only its owner may read, the way to
# keep a password off the command line. Its own settings go to the demo's home folder.
printf 'machine 127.0.0.1\n  login %s\n  password %s\n' "$user" "$password" >"$demo/home/.netrc"
chmod 600 "$demo/home/.netrc"

sync_folder() {
    local status=0
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$demo/home" \
        "$bin/Tavrelcmd" --silent --non-interactive -n "$demo/local" "$url" || status=$?
    echo "-- Tavrelcmd exit status: $status"
    show_requests "requests of Tavrelcmd that the server answered"
    show_folder "local folder" "$demo/local"
    show_folder "server's files" "$demo/server"
    if [ $status -ne 0 ]; then
        echo "The sync failed." >&2
        exit $status
    fi
}

log_lines=$(wc -l <"$demo/server.log")
echo
echo "== 1. first sync: the server's files come down"
echo "   \$ Tavrelcmd --silent --non-interactive -n $demo/local $url"
sync_folder

echo
echo "== 2. a local edit and a new local file go up"
printf -- '- call the bank\n' >>"$demo/local/docs/notes.md"
printf 'Written on this machine.\n' >"$demo/local/todo.txt"
sync_folder

echo
echo "== 3. a change made on the server comes down"
server_put docs/report.txt $'Q3 figures: 43 (corrected)\n'
show_requests "somebody else's request"
sync_folder

echo
echo "== done: the two folders hold the same files; the demo folder is removed again."
echo "   Point Tavrelcmd at your own server as the README's section \"Using it with a real"
echo "   server\" shows."
