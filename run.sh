#!/usr/bin/env bash
# Tavrel in two minutes: builds the console program and the test server, serves a few sample
# files from a temporary folder, and synchronises a local demo folder with them both ways:
# the first sync down, a local edit and a new file up, a change on the server down. After
# each step it shows the requests the server answered and both folders.
#
#   ./run.sh
#
# As root it first installs what is missing with apt-get (the list test.sh uses).
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}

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

echo "== build (Tavrelcmd and tavrel_test_server)"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
status=0
cmake --build "$build" --parallel "$(nproc)" --target Tavrelcmd tavrel_test_server || status=$?
if [ "$(id -u)" -eq 0 ] && [ "$owner" != "0:0" ]; then
    chown -R "$owner" "$build"
fi
if [ $status -ne 0 ]; then
    echo "The build failed; run: cmake --build $build --target Tavrelcmd tavrel_test_server" >&2
    exit $status
fi
bin=$build/bin

# Everything of the demo lives in one temporary folder, removed at the end.
demo=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-demo.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
}
trap cleanup EXIT

mkdir -p "$demo/server/docs" "$demo/local" "$demo/home"
printf 'Welcome to Tavrel.\n' >"$demo/server/welcome.txt"
printf '# Notes\n- buy milk\n' >"$demo/server/docs/notes.md"
printf 'Q3 figures: 42\n' >"$demo/server/docs/report.txt"

user=demo
password=demo-password
"$bin/tavrel_test_server" --port 0 --user "$user" --password "$password" \
    --folder "$demo/server" --max-seconds 600 >"$demo/server.log" 2>&1 &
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

# The client reads its login from a netrc file that only its owner may read, the way to
# keep a password off the command line. Its own settings go to the demo's home folder.
printf 'machine 127.0.0.1\n  login %s\n  password %s\n' "$user" "$password" >"$demo/home/.netrc"
chmod 600 "$demo/home/.netrc"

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
    (cd "$2" && find . -name '.sync_*' -prune -o -name '.tavrel-mirror-ids' -prune -o -type f -print | sed 's|^\./||' | sort |
        while read -r file; do printf '   %-16s %s\n' "$file" "$(head -c 60 "$file" | tr '\n' ' ')"; done)
}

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
echo "   Point Tavrelcmd at your own server as the README's \"Try it\" section shows."
