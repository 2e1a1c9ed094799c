#!/usr/bin/env bash
# Tavrelcmd beside rclone over loopback HTTP, against the test server, doing the same work in
# the same run:
#   1. the first upload of many small files (1-16 KiB, 100 to a folder),
#   2. their first download into an empty folder,
#   3. one large file up, and down into an empty folder,
#   4. a run over the small files when nothing changed.
# Each tool talks to a test server of its own (tavrel_test_server --folder on a temporary
# folder), so both start from the same empty server. rclone uses its WebDAV backend with the
# vendor "other", configured through environment variables only, with its default
# parallelism. After every transfer the two sides are compared byte for byte.
# It prints the wall time of each row for both, the ratio Tavrelcmd/rclone, the peak memory of
# each client and of the test servers. A benchmark, not a test: it never fails on a figure.
#
#   bench/bench_cmd_vs_rclone.sh [small files] [large file MiB] [rounds]
#                                                            defaults 10000, 1024 and 1
#
# With more than one round every row is measured that many times, from fresh servers each
# round, and the median is shown. TAVREL_BUILD_DIR names the build folder (default build/,
# configured as a Release build when it does not exist yet); TAVREL_BENCH_DIR the folder
# below which the temporary files go (default $TMPDIR or /tmp; it needs room for about three
# times the large file and the small files four times over). The servers run with
# --upload-protocols (chunked and bulk uploads, which only Tavrelcmd uses), as a real server
# offers them: without them a file above the chunk size goes up in numbered chunks that a plain
# WebDAV server keeps as files of their own. TAVREL_BENCH_UPLOAD_PROTOCOLS=0 leaves them out.
# As root it installs rclone with apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}
small_count=${1:-10000}
large_mib=${2:-1024}
rounds=${3:-1}
upload_protocols=${TAVREL_BENCH_UPLOAD_PROTOCOLS:-1}

# --- tools -------------------------------------------------------------------------------
need_packages=()
command -v rclone >/dev/null 2>&1 || need_packages+=(rclone)
command -v python3 >/dev/null 2>&1 || need_packages+=(python3)
[ -x /usr/bin/time ] || need_packages+=(time)
if [ ${#need_packages[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing: ${need_packages[*]}; install them with apt-get, or start this as root." >&2
        exit 1
    fi
    echo "== installing ${need_packages[*]}"
    apt-get install -y --no-install-recommends "${need_packages[@]}" >/dev/null 2>&1 || {
        apt-get update >/dev/null
        apt-get install -y --no-install-recommends "${need_packages[@]}" >/dev/null
    }
fi

if [ ! -x "$build/bin/Tavrelcmd" ] || [ ! -x "$build/bin/tavrel_test_server" ]; then
    echo "== building Tavrelcmd and tavrel_test_server in $build"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build" --parallel "$(nproc)" --target Tavrelcmd tavrel_test_server >/dev/null
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
bin=$build/bin

# --- work folder, servers ----------------------------------------------------------------
work=$(mktemp -d "${TAVREL_BENCH_DIR:-${TMPDIR:-/tmp}}/tavrel-bench.XXXXXX")
server_pids=()
cleanup() {
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

user=bench
password=bench-password
mkdir -p "$work/home"
printf 'machine 127.0.0.1\n  login %s\n  password %s\n' "$user" "$password" >"$work/home/.netrc"
chmod 600 "$work/home/.netrc"

# start_server NAME: a test server on an empty folder $work/NAME.server; sets server_url and
# server_pid.
start_server() {
    local name=$1 log=$work/$1.server.log
    local extra=()
    [ "$upload_protocols" = 1 ] && extra+=(--upload-protocols)
    mkdir -p "$work/$name.server"
    "$bin/tavrel_test_server" --port 0 --user "$user" --password "$password" \
        --folder "$work/$name.server" --max-seconds 7200 "${extra[@]}" >"$log" 2>&1 &
    server_pid=$!
    server_pids+=("$server_pid")
    server_url=
    for _ in $(seq 200); do
        server_url=$(sed -n 's/^Listening on //p' "$log")
        [ -n "$server_url" ] && return 0
        sleep 0.05
    done
    echo "The test server did not start:" >&2
    cat "$log" >&2
    exit 1
}

# stop_server PID: prints the server's peak resident memory in MiB, then stops it.
stop_server() {
    local pid=$1 peak
    peak=$(awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || echo '?')
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$peak"
}

# rclone_for URL: sets rclone_cmd to rclone with the remote "bench:" on that server, given
# through the environment alone (an empty configuration file).
obscured_password=$(rclone obscure "$password")
: >"$work/rclone.conf"
rclone_for() {
    rclone_cmd=(env RCLONE_CONFIG="$work/rclone.conf" RCLONE_CONFIG_BENCH_TYPE=webdav
        RCLONE_CONFIG_BENCH_URL="$1/remote.php/dav/files/$user" RCLONE_CONFIG_BENCH_VENDOR=other
        RCLONE_CONFIG_BENCH_USER="$user" RCLONE_CONFIG_BENCH_PASS="$obscured_password"
        rclone -q)
}

# timed LABEL COMMAND...: runs the command, appends "LABEL seconds peak-MiB status" to the
# results.
timed() {
    local label=$1 status=0
    shift
    /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >>"$work/clients.log" 2>&1 || status=$?
    read -r seconds kib <"$work/time.out" || true
    # /usr/bin/time writes "Command exited with non-zero status" first on failure.
    if [ $status -ne 0 ]; then
        read -r seconds kib < <(tail -n 1 "$work/time.out")
        echo "   $label failed with status $status (see below)" >&2
        tail -n 20 "$work/clients.log" >&2
    fi
    echo "$label $seconds $((kib / 1024)) $status" >>"$work/results"
}

# Tavrelcmd with its settings in the work folder's home, the login from its netrc file.
tavrelcmd=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home"
    "$bin/Tavrelcmd" --silent --non-interactive -n)

# same LABEL A B: the two folders hold the same files (the client's journal and the test
# server's records of its ids left out).
same() {
    if ! diff -r --exclude='.sync_*' --exclude='.tavrel-mirror-ids' "$1" "$2" >"$work/diff.out" 2>&1; then
        echo "   $3: the folders differ:" >&2
        head -n 10 "$work/diff.out" >&2
        echo "$3 differ" >>"$work/mismatches"
    fi
}

# --- data ----------------------------------------------------------------------------------
echo "== making $small_count small files and a $large_mib MiB file in $work"
python3 - "$work/small" "$small_count" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240501)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 16 * 1024)))
EOF
mkdir -p "$work/large"
head -c "$((large_mib * 1024 * 1024))" /dev/urandom >"$work/large/large.bin"
small_bytes=$(du -sb "$work/small" | cut -f1)

rm -f "$work/results" "$work/mismatches" "$work/servers"
for round in $(seq "$rounds"); do
    echo "== round $round of $rounds"
    rm -rf "$work"/{t,r}.* "$work"/{t,r}-*
    # Each tool uploads a copy of its own, since Tavrelcmd keeps its journal in the folder.
    cp -a "$work/small" "$work/t-up"
    cp -a "$work/small" "$work/r-up"

    start_server t.small
    t_url=$server_url t_pid=$server_pid
    start_server r.small
    r_url=$server_url r_pid=$server_pid
    rclone_for "$r_url"

    echo "   1. first upload of $small_count small files"
    timed "small-up tavrelcmd" "${tavrelcmd[@]}" "$work/t-up" "$t_url"
    timed "small-up rclone" "${rclone_cmd[@]}" sync "$work/r-up" bench:
    same "$work/small" "$work/t.small.server" "small-up tavrelcmd"
    same "$work/small" "$work/r.small.server" "small-up rclone"

    echo "   2. first download of them into an empty folder"
    mkdir -p "$work/t-down" "$work/r-down"
    timed "small-down tavrelcmd" "${tavrelcmd[@]}" "$work/t-down" "$t_url"
    timed "small-down rclone" "${rclone_cmd[@]}" sync bench: "$work/r-down"
    same "$work/small" "$work/t-down" "small-down tavrelcmd"
    same "$work/small" "$work/r-down" "small-down rclone"

    echo "   4. a run with no change over the $small_count files"
    timed "small-none tavrelcmd" "${tavrelcmd[@]}" "$work/t-up" "$t_url"
    timed "small-none rclone" "${rclone_cmd[@]}" sync "$work/r-up" bench:
    same "$work/small" "$work/t.small.server" "small-none tavrelcmd"
    same "$work/small" "$work/r.small.server" "small-none rclone"
    echo "server-small tavrelcmd $(stop_server "$t_pid")" >>"$work/servers"
    echo "server-small rclone $(stop_server "$r_pid")" >>"$work/servers"
    rm -rf "$work"/{t,r}.small.server "$work"/{t,r}-*

    echo "   3. one $large_mib MiB file up, then down into an empty folder"
    mkdir -p "$work/t-up" "$work/r-up" "$work/t-down" "$work/r-down"
    ln "$work/large/large.bin" "$work/t-up/large.bin"
    ln "$work/large/large.bin" "$work/r-up/large.bin"
    start_server t.large
    t_url=$server_url t_pid=$server_pid
    timed "large-up tavrelcmd" "${tavrelcmd[@]}" "$work/t-up" "$t_url"
    same "$work/large" "$work/t.large.server" "large-up tavrelcmd"
    timed "large-down tavrelcmd" "${tavrelcmd[@]}" "$work/t-down" "$t_url"
    same "$work/large" "$work/t-down" "large-down tavrelcmd"
    echo "server-large tavrelcmd $(stop_server "$t_pid")" >>"$work/servers"
    rm -rf "$work/t.large.server" "$work"/t-*

    start_server r.large
    r_url=$server_url r_pid=$server_pid
    rclone_for "$r_url"
    timed "large-up rclone" "${rclone_cmd[@]}" sync "$work/r-up" bench:
    same "$work/large" "$work/r.large.server" "large-up rclone"
    timed "large-down rclone" "${rclone_cmd[@]}" sync bench: "$work/r-down"
    same "$work/large" "$work/r-down" "large-down rclone"
    echo "server-large rclone $(stop_server "$r_pid")" >>"$work/servers"
    rm -rf "$work/r.large.server" "$work"/r-*
done

# --- report --------------------------------------------------------------------------------
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
figure() { awk -v l="$1" -v t="$2" -v c="$3" '$1 == l && $2 == t { print $c }' "$work/results" | median; }
failures() { awk -v l="$1" -v t="$2" '$1 == l && $2 == t && $5 != 0' "$work/results" | wc -l; }

echo
printf 'Machine: %s, %s cores, %s; build %s; %s; %s small files (%s bytes), a %s MiB file; %s round(s)%s\n' \
    "$(uname -m)" "$(nproc)" "$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)" \
    "${build_type:-?}" "$(rclone version 2>/dev/null | head -n 1)" "$small_count" "$small_bytes" \
    "$large_mib" "$rounds" "$([ "$upload_protocols" = 1 ] && echo '; server with --upload-protocols')"
echo
printf '%-34s %12s %12s %8s %14s %14s\n' row "Tavrelcmd s" "rclone s" ratio "Tavrelcmd MiB" "rclone MiB"
row() {
    local t r
    t=$(figure "$1" tavrelcmd 3)
    r=$(figure "$1" rclone 3)
    printf '%-34s %12.2f %12.2f %8.2f %14s %14s' "$2" "$t" "$r" \
        "$(awk -v t="$t" -v r="$r" 'BEGIN { print (r > 0) ? t / r : 0 }')" \
        "$(figure "$1" tavrelcmd 4)" "$(figure "$1" rclone 4)"
    local ft fr
    ft=$(failures "$1" tavrelcmd)
    fr=$(failures "$1" rclone)
    [ "$ft$fr" != 00 ] && printf '   (failed runs: Tavrelcmd %s, rclone %s)' "$ft" "$fr"
    echo
}
row small-up "1. first upload, $small_count files"
row small-down "2. first download, $small_count files"
row large-up "3. $large_mib MiB file up"
row large-down "3. $large_mib MiB file down"
row small-none "4. no change, $small_count files"
echo
awk '{ peak[$1 " " $2] = ($3 > peak[$1 " " $2]) ? $3 : peak[$1 " " $2] }
     END { for (k in peak) print k, peak[k] }' "$work/servers" | sort |
    while read -r kind tool peak; do
        printf 'test server peak memory, %s files, serving %s: %s MiB\n' "${kind#server-}" "$tool" "$peak"
    done
if [ -f "$work/mismatches" ]; then
    echo "Transfers that did not arrive whole:"
    sed 's/^/   /' "$work/mismatches"
fi
