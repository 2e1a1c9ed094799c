#!/usr/bin/env bash
# The desktop program keeping a folder in sync on its own, against the test server program
# over loopback HTTP with push notifications:
#   1. the time from a local file write to the end of its upload (the file on the server's
#      folder), one change after the other;
#   2. the time from a change on the server to its arrival in the local folder by push;
#   3. the processor time the idle program uses while it watches a tree of many files.
# It prints the median, mean and largest time of rows 1 and 2 and the processor time of row 3
# beside the idle time. A benchmark, not a test: it never fails on a figure.
#
#   bench/bench_desktopsync.sh [changes] [watched files] [idle seconds]
#                                                     defaults 100, 100000 and 30
#
# The watched files are empty files whose names end in "~", which the default exclude list
# leaves out of the sync: the program watches them but neither uploads nor lists them on the
# server. TAVREL_BUILD_DIR names the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}
changes=${1:-100}
watched=${2:-100000}
idle_seconds=${3:-30}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target Tavrel tavrel_test_server >/dev/null
bin=$build/bin

# The program keeps its app password in the credential store: a private D-Bus session with an
# unlocked keyring of its own, in a throw-away home.
if [ -z "${TAVREL_BENCH_KEYRING_HOME:-}" ]; then
    keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-bench-keyring.XXXXXX")
    status=0
    env TAVREL_BENCH_KEYRING_HOME="$keyring_home" HOME="$keyring_home" dbus-run-session -- \
        sh -c 'printf tavrel-bench-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$0" "$@"' \
        "$here/bench/bench_desktopsync.sh" "$@" || status=$?
    rm -rf "$keyring_home"
    exit $status
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-bench-desktop.XXXXXX")
server_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/server" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
printf 'start\n' >"$work/server/start.txt"
app_password=bench-app-password
"$bin/tavrel_test_server" --port 0 --user admin --password admin --app-password "$app_password" \
    --folder "$work/server" --push --max-seconds 3600 >"$work/server.log" 2>&1 &
server_pid=$!
url=
for _ in $(seq 100); do
    url=$(sed -n 's/^Listening on //p' "$work/server.log")
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { cat "$work/server.log" >&2; exit 1; }
host_port=${url#http://}
port=${host_port##*:}

desktop=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home"
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$bin/Tavrel")
"${desktop[@]}" --logfile "$work/setup.log" --serverurl "$url" --userid admin \
    --apppassword "$app_password" --localdirpath "$work/local" >/dev/null 2>&1

# The watched tree: 1,000 files to a folder.
python3 - "$work/local/watched~" "$watched" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%04d~" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "f%06d~" % i), "w").close()
EOF

"${desktop[@]}" --logfile "$work/tavrel.log" >/dev/null 2>&1 &
program_pid=$!

now_ms() { date +%s%3N; }
# Waits until the file holds the text; prints the milliseconds since $2.
wait_for() {
    local file=$1 start=$2 text=$3
    for _ in $(seq 6000); do
        if [ -f "$file" ] && [ "$(cat "$file")" = "$text" ]; then
            echo $(($(now_ms) - start))
            return 0
        fi
        sleep 0.01
    done
    echo "timed out waiting for $file" >&2
    tail -n 30 "$work/tavrel.log" >&2
    exit 1
}
server_put() {
    local body=$2 auth
    auth=$(printf 'admin:admin' | base64 -w0)
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'PUT /remote.php/dav/files/admin/%s HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
        "$1" "$host_port" "$auth" "${#body}" "$body" >&3
    head -n 1 <&3 >/dev/null
    exec 3<&-
}
summary() {
    sort -n | awk '{ v[NR] = $1; s += $1 } END { printf "median %d ms, mean %.0f ms, max %d ms (%d changes)\n", v[int((NR + 1) / 2)], s / NR, v[NR], NR }'
}

wait_for "$work/local/start.txt" "$(now_ms)" start >/dev/null

: >"$work/uploads"
for i in $(seq "$changes"); do
    start=$(now_ms)
    printf 'local change %d\n' "$i" >"$work/local/up.txt"
    wait_for "$work/server/up.txt" "$start" "local change $i" >>"$work/uploads"
done
: >"$work/downloads"
for i in $(seq "$changes"); do
    start=$(now_ms)
    server_put down.txt "server change $i"
    wait_for "$work/local/down.txt" "$start" "server change $i" >>"$work/downloads"
done

echo "local write to the end of its upload:   $(summary <"$work/uploads")"
echo "server change to its arrival by push:   $(summary <"$work/downloads")"

# Idle: after the last run has settled, the program's processor time over the idle period.
sleep 5
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$program_pid/stat"; }
before=$(cpu)
sleep "$idle_seconds"
after=$(cpu)
echo "idle with $watched watched files:       $(((after - before) * 1000 / ticks)) ms of processor time in $idle_seconds s"

"${desktop[@]}" --quit >/dev/null 2>&1 || true
wait "$program_pid" 2>/dev/null || true
program_pid=
