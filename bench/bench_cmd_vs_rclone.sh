#!/usr/bin/env bash
# Tavrelcmd beside rclone over loopback HTTP, against the test server, doing the same work in
# the same run:
#   1. the first upload of many small files (1-16 KiB, 100 to a folder),
#   2. their first download into an empty folder,
#   3. a large file up, and down into an empty folder, for each size asked for (256 MiB and
#      1 GiB by default),
#   4. a run over the small files when nothing changed,
#   5. the first download of the same small files when they all lie in one folder (Tavrelcmd
#      alone, beside its own download of row 2: a large folder must cost no more per file).
# With TAVREL_BENCH_BASE_BUILD_DIR naming a second build folder (an earlier commit's), that
# build's Tavrelcmd does every row of Tavrelcmd as a third tool, in the same rounds, against
# this build's test server, and the table shows it and the ratio between the two builds.
# Each tool talks to a test server of its own (tavrel_test_server --folder on a temporary
# folder), started fresh for the small files and again for the large one, so both start from
# the same empty server. rclone uses its WebDAV backend with the vendor "other", configured
# through environment variables only, with its default parallelism. After every transfer the
# two sides are compared byte for byte (the server's folder once it has written everything
# back, which it does after answering).
#
# Beside the two tools the same run measures what the machine and the server allow, each
# against a fresh server as well: curl with 8 transfers in parallel and with one connection
# (PUTs after the MKCOLs of the folders; GETs; for the large file a PUT into an upload folder
# and a GET to a file), 101 PROPFINDs one after another plus find over the local files for
# the run without changes, and cp and dd for the local disk.
#
# It prints the wall time of each row for both tools, the ratio Tavrelcmd/rclone, the test
# server's own processor time for each tool's row (its threads together, the write-back
# included), the references, and the peak memory of each client and of the test servers; then
# each aim the project has for a row beside the ratio measured, and whether it was met. A
# benchmark, not a test: it never fails on a figure.
#
#   bench/bench_cmd_vs_rclone.sh [small files] [large file MiB,...] [rounds]
#                                                            defaults 5000, 256,1024 and 3
#
# Every row is measured once per round, from fresh servers each round, the two tools in
# alternating order (Tavrelcmd first in odd rounds); the median is shown. TAVREL_BUILD_DIR
# names the build folder (default build/, configured as a Release build when it does not
# exist yet); TAVREL_BENCH_DIR the folder below which the temporary files go (default $TMPDIR
# or /tmp; it needs room for about four times the large file and the small files six times
# over). The servers offer the upload protocols (chunked and bulk uploads, which only
# Tavrelcmd uses), as a real server does and as the test server does by default.
# TAVREL_BENCH_ROWS picks the rows to measure, a list of "small", "flat", "large",
# "references" and "engine" (default all five), for a quicker look at one of them. "engine" runs
# build/bin/bench_engine (the engine against the test server in process, no sockets) on trees of
# TAVREL_BENCH_ENGINE_TREES files (default 20000 100000 200000) and shows its rows beside the
# others, with the processor time per file of the run without changes.
# TAVREL_BENCH_RCLONE=0 leaves rclone out (its small-file rows take minutes), for a quicker
# look at this build beside the earlier one and the references.
# TAVREL_BENCH_UPLOAD_PROTOCOLS=0 starts them with --plain-webdav instead, where a file above
# the chunk size goes up in one PUT. As root it installs rclone (and curl, python3, time) with
# apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}
small_count=${1:-5000}
large_sizes=$(echo "${2:-256,1024}" | tr ',' ' ')
engine_trees=${TAVREL_BENCH_ENGINE_TREES:-20000 100000 200000}
rounds=${3:-3}
upload_protocols=${TAVREL_BENCH_UPLOAD_PROTOCOLS:-1}
base_build=${TAVREL_BENCH_BASE_BUILD_DIR:-}
with_rclone=rclone
[ "${TAVREL_BENCH_RCLONE:-1}" = 0 ] && with_rclone=
if [ -n "$base_build" ] && [ ! -x "$base_build/bin/Tavrelcmd" ]; then
    echo "No Tavrelcmd in $base_build/bin" >&2
    exit 1
fi
parallel=8
rows_wanted=" ${TAVREL_BENCH_ROWS:-small flat large references engine} "
wanted() { [[ "$rows_wanted" == *" $1 "* ]]; }

# --- tools -------------------------------------------------------------------------------
need_packages=()
command -v rclone >/dev/null 2>&1 || need_packages+=(rclone)
command -v curl >/dev/null 2>&1 || need_packages+=(curl)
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
clock_ticks=$(getconf CLK_TCK)

# start_server NAME: a test server on an empty folder $work/NAME.server; sets server_url and
# server_pid.
start_server() {
    local name=$1 log=$work/$1.server.log
    local extra=()
    [ "$upload_protocols" = 1 ] || extra+=(--plain-webdav)
    rm -rf "$work/$name.server"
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

# The processor seconds a server has used so far, all its threads.
server_cpu() {
    awk -v hz="$clock_ticks" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null ||
        echo 0
}

# written URL: returns once the server has written every change it answered for to its folder.
written() {
    curl -s -o /dev/null "$1/test-server/written"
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

# timed ROW TOOL SERVER-PID SERVER-URL COMMAND...: runs the command, then waits until the
# server has written everything back, and appends "ROW TOOL seconds peak-MiB status
# server-seconds" to the results. Without a server (local references) give "-" twice.
timed() {
    local row=$1 tool=$2 pid=$3 url=$4 status=0 before=0 after=0
    shift 4
    [ "$pid" != - ] && before=$(server_cpu "$pid")
    if declare -F "$1" >/dev/null; then
        # A function of this script: its time without the peak memory of what it starts.
        local start end
        start=$(date +%s.%N)
        "$@" >>"$work/clients.log" 2>&1 || status=$?
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f 0\n", e - s }' >"$work/time.out"
        [ $status -ne 0 ] && echo "Command exited with non-zero status $status" >"$work/time.out" &&
            awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f 0\n", e - s }' >>"$work/time.out"
    else
        /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >>"$work/clients.log" 2>&1 || status=$?
    fi
    if [ "$pid" != - ]; then
        written "$url"
        after=$(server_cpu "$pid")
    fi
    read -r seconds kib <"$work/time.out" || true
    # /usr/bin/time writes "Command exited with non-zero status" first on failure.
    if [ $status -ne 0 ]; then
        read -r seconds kib < <(tail -n 1 "$work/time.out")
        echo "   $row $tool failed with status $status (see below)" >&2
        tail -n 20 "$work/clients.log" >&2
    fi
    echo "$row $tool $seconds $((kib / 1024)) $status $(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", a - b }')" >>"$work/results"
}

# Tavrelcmd with its settings in the work folder's home, the login from its netrc file.
client_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home")
tavrelcmd=("${client_env[@]}" "$bin/Tavrelcmd" --silent --non-interactive -n)
basecmd=("${client_env[@]}" "$base_build/bin/Tavrelcmd" --silent --non-interactive -n)

# same A B LABEL: the two folders hold the same files (the client's journal and the test
# server's records of its ids left out).
same() {
    if ! diff -r --exclude='.sync_*' --exclude='.tavrel-mirror-ids' "$1" "$2" >"$work/diff.out" 2>&1; then
        echo "   $3: the folders differ:" >&2
        head -n 10 "$work/diff.out" >&2
        echo "$3 differ" >>"$work/mismatches"
    fi
}

# --- curl ---------------------------------------------------------------------------------
auth=(-u "$user:$password")
dav_files=remote.php/dav/files/$user
# curl_config FILE KIND URL: one curl configuration for every small file: "mkcol" (the
# folders), "put" or "get" (into $work/curl-down).
curl_config() {
    local kind=$1 url=$2
    (cd "$work/small" && case $kind in
    mkcol) find . -mindepth 1 -type d | sed 's|^\./||' | sort |
        awk -v u="$url/$dav_files" '{ print "request = \"MKCOL\"\nurl = \"" u "/" $0 "\"\noutput = \"/dev/null\"" }' ;;
    put) find . -type f | sed 's|^\./||' | sort |
        awk -v u="$url/$dav_files" -v d="$work/small" '{ print "upload-file = \"" d "/" $0 "\"\nurl = \"" u "/" $0 "\"\noutput = \"/dev/null\"" }' ;;
    get) find . -type f | sed 's|^\./||' | sort |
        awk -v u="$url/$dav_files" -v d="$3" '{ print "url = \"" u "/" $0 "\"\noutput = \"" d "/" $0 "\"" }' ;;
    esac)
}
# The folders go first in a request of their own: a PUT into a folder not yet made fails.
curl_put_small() {
    local url=$1 mode=$2
    curl_config mkcol "$url" >"$work/curl-mkcol.conf"
    curl_config put "$url" >"$work/curl-put.conf"
    if [ "$mode" = parallel ]; then
        curl -sS -f "${auth[@]}" -Z --parallel-max "$parallel" -K "$work/curl-mkcol.conf" &&
            curl -sS -f "${auth[@]}" -Z --parallel-max "$parallel" -K "$work/curl-put.conf"
    else
        curl -sS -f "${auth[@]}" -K "$work/curl-mkcol.conf" &&
            curl -sS -f "${auth[@]}" -K "$work/curl-put.conf"
    fi
}
curl_get_small() {
    local url=$1 mode=$2 into=$3
    curl_config get "$url" "$into" >"$work/curl-get.conf"
    if [ "$mode" = parallel ]; then
        curl -sS -f "${auth[@]}" --create-dirs -Z --parallel-max "$parallel" -K "$work/curl-get.conf"
    else
        curl -sS -f "${auth[@]}" --create-dirs -K "$work/curl-get.conf"
    fi
}
# What a run without changes has to do at least: list every folder of the server, one after
# the other, and look at every local file.
propfinds_and_find() {
    local url=$1
    (echo; cd "$work/small" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) |
        awk -v u="$url/$dav_files" -v login="$user:$password" 'NR > 1 { print "next" }
            { print "request = \"PROPFIND\"\nuser = \"" login "\"\nfail\nheader = \"Depth: 1\""
              print "header = \"Content-Type: application/xml\""
              print "data = \"<?xml version=\\\"1.0\\\"?><d:propfind xmlns:d=\\\"DAV:\\\"><d:prop><d:getetag/></d:prop></d:propfind>\""
              print "url = \"" u "/" $0 "\"\noutput = \"/dev/null\"" }' >"$work/curl-propfind.conf"
    curl -sS -K "$work/curl-propfind.conf" && find "$work/small" -printf '%s %T@ %p\n' >/dev/null
}

# --- data ----------------------------------------------------------------------------------
echo "== making $small_count small files and files of $large_sizes MiB in $work"
python3 - "$work/small" "$small_count" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240501)
os.makedirs(root, exist_ok=True)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 16 * 1024)))
EOF
# The same files in one folder (their names differ already).
mkdir -p "$work/flat/one"
find "$work/small" -name 'f*.bin' -exec cp -l -t "$work/flat/one" {} +
for mib in $large_sizes; do
    mkdir -p "$work/large$mib"
    head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/large$mib/large.bin"
done
small_bytes=$(du -sb "$work/small" | cut -f1)

# tool_command TOOL up|down FOLDER URL: sets command to what makes the server's files those of
# the folder (up), or the folder's those of the server (down).
tool_command() {
    if [ "$1" = tavrelcmd ]; then
        command=("${tavrelcmd[@]}" "$3" "$4")
        return
    fi
    if [ "$1" = base ]; then
        command=("${basecmd[@]}" "$3" "$4")
        return
    fi
    rclone_for "$4"
    if [ "$2" = up ]; then
        command=("${rclone_cmd[@]}" sync "$3" bench:)
    else
        command=("${rclone_cmd[@]}" sync bench: "$3")
    fi
}

# small_rows TOOL: the small-file rows of one tool, against a fresh server of its own.
small_rows() {
    local tool=$1 key=${1:0:1} url pid
    start_server "$key.small"
    url=$server_url pid=$server_pid
    # Each tool uploads a copy of its own, since Tavrelcmd keeps its journal in the folder.
    cp -a "$work/small" "$work/$key-up"
    mkdir -p "$work/$key-down"
    echo "   $tool: small files up, down, and once more without changes"
    tool_command "$tool" up "$work/$key-up" "$url"
    timed small-up "$tool" "$pid" "$url" "${command[@]}"
    same "$work/small" "$work/$key.small.server" "small-up $tool"
    tool_command "$tool" down "$work/$key-down" "$url"
    timed small-down "$tool" "$pid" "$url" "${command[@]}"
    same "$work/small" "$work/$key-down" "small-down $tool"
    tool_command "$tool" up "$work/$key-up" "$url"
    timed small-none "$tool" "$pid" "$url" "${command[@]}"
    same "$work/small" "$work/$key.small.server" "small-none $tool"
    echo "server-small $tool $(stop_server "$pid")" >>"$work/servers"
    rm -rf "$work/$key.small.server" "$work/$key-up" "$work/$key-down"
}

# flat_rows TOOL: a build's first download of the small files from one folder, after it has
# uploaded them there, against a fresh server of its own.
flat_rows() {
    local tool=$1 key=${1:0:1} url pid
    start_server "$key.flat"
    url=$server_url pid=$server_pid
    cp -a "$work/flat" "$work/$key-up"
    mkdir -p "$work/$key-down"
    echo "   $tool: the small files up into one folder, then down"
    tool_command "$tool" up "$work/$key-up" "$url"
    timed flat-up "$tool" "$pid" "$url" "${command[@]}"
    same "$work/flat" "$work/$key.flat.server" "flat-up $tool"
    tool_command "$tool" down "$work/$key-down" "$url"
    timed flat-down "$tool" "$pid" "$url" "${command[@]}"
    same "$work/flat" "$work/$key-down" "flat-down $tool"
    echo "server-flat $tool $(stop_server "$pid")" >>"$work/servers"
    rm -rf "$work/$key.flat.server" "$work/$key-up" "$work/$key-down"
}

# large_rows TOOL MIB: the large file of that size up and down, against a fresh server of its
# own.
large_rows() {
    local tool=$1 mib=$2 key=${1:0:1} url pid
    start_server "$key.large"
    url=$server_url pid=$server_pid
    mkdir -p "$work/$key-up" "$work/$key-down"
    ln "$work/large$mib/large.bin" "$work/$key-up/large.bin"
    echo "   $tool: the $mib MiB file up, then down into an empty folder"
    tool_command "$tool" up "$work/$key-up" "$url"
    timed "large-up-$mib" "$tool" "$pid" "$url" "${command[@]}"
    same "$work/large$mib" "$work/$key.large.server" "large-up-$mib $tool"
    tool_command "$tool" down "$work/$key-down" "$url"
    timed "large-down-$mib" "$tool" "$pid" "$url" "${command[@]}"
    same "$work/large$mib" "$work/$key-down" "large-down-$mib $tool"
    echo "server-large $tool $(stop_server "$pid")" >>"$work/servers"
    rm -rf "$work/$key.large.server" "$work/$key-up" "$work/$key-down"
}

# reference_rows: curl, find, cp and dd, each server fresh.
reference_rows() {
    local url pid mode
    echo "   references: curl ($parallel in parallel and alone), PROPFINDs and find, cp, dd"
    for mode in parallel one; do
        start_server "c.small"
        url=$server_url pid=$server_pid
        timed small-up "curl-$mode" "$pid" "$url" curl_put_small "$url" "$mode"
        same "$work/small" "$work/c.small.server" "small-up curl-$mode"
        rm -rf "$work/c-down"
        timed small-down "curl-$mode" "$pid" "$url" curl_get_small "$url" "$mode" "$work/c-down"
        same "$work/small" "$work/c-down" "small-down curl-$mode"
        if [ "$mode" = one ]; then
            timed small-none "propfind+find" "$pid" "$url" propfinds_and_find "$url"
        fi
        stop_server "$pid" >/dev/null
        rm -rf "$work/c.small.server" "$work/c-down"
    done
    timed small-up cp - - cp -a "$work/small" "$work/c-copy"
    rm -rf "$work/c-copy"

    local mib
    for mib in $large_sizes; do
        start_server "c.large"
        url=$server_url pid=$server_pid
        local folder=$url/remote.php/dav/uploads/$user/4711
        curl -sS -f "${auth[@]}" -X MKCOL -o /dev/null "$folder"
        timed "large-up-$mib" "curl-one" "$pid" "$url" curl -sS -f "${auth[@]}" \
            -T "$work/large$mib/large.bin" -o /dev/null "$folder/00001"
        curl -sS -f "${auth[@]}" -X MOVE -H "Destination: $url/$dav_files/large.bin" -o /dev/null \
            "$folder/.file"
        written "$url"
        same "$work/large$mib" "$work/c.large.server" "large-up-$mib curl-one"
        timed "large-down-$mib" "curl-one" "$pid" "$url" curl -sS -f "${auth[@]}" \
            -o "$work/c-large.bin" "$url/$dav_files/large.bin"
        cmp -s "$work/large$mib/large.bin" "$work/c-large.bin" ||
            echo "large-down-$mib curl-one differ" >>"$work/mismatches"
        stop_server "$pid" >/dev/null
        rm -rf "$work/c.large.server" "$work/c-large.bin"
        timed "large-down-$mib" dd - - dd if="$work/large$mib/large.bin" of="$work/c-large.bin" \
            bs=1M status=none
        rm -f "$work/c-large.bin"
    done
}

# engine_rows: bench_engine on each tree size, its output kept for the report; the earlier
# build's as well when it has one, the two in the round's order.
engine_rows() {
    local tree which
    for tree in $engine_trees; do
        for which in "${order[@]}"; do
            case $which in
            tavrelcmd) engine_bin=$bin/bench_engine ;;
            base) engine_bin=$base_build/bin/bench_engine ;;
            *) continue ;;
            esac
            [ -x "$engine_bin" ] || continue
            echo "   engine ($which): a tree of $tree files"
            TMPDIR=$work "$engine_bin" --files 1000 --tree "$tree" --repeat 3 --ignored 0 \
                >"$work/engine-$which.$tree.$round" 2>&1 || echo "   bench_engine failed" >&2
        done
    done
}

rm -f "$work/results" "$work/mismatches" "$work/servers"
: >"$work/results"
: >"$work/servers"
for round in $(seq "$rounds"); do
    builds=(tavrelcmd)
    [ -n "$base_build" ] && builds+=(base)
    if [ $((round % 2)) = 1 ]; then
        order=("${builds[@]}" $with_rclone)
    else
        order=($with_rclone)
        for ((i = ${#builds[@]} - 1; i >= 0; i--)); do order+=("${builds[$i]}"); done
    fi
    echo "== round $round of $rounds: ${order[*]}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    if wanted small; then for tool in "${order[@]}"; do small_rows "$tool"; done; fi
    if wanted flat; then
        for tool in "${order[@]}"; do if [ "$tool" != rclone ]; then flat_rows "$tool"; fi; done
    fi
    if wanted large; then
        for mib in $large_sizes; do for tool in "${order[@]}"; do large_rows "$tool" "$mib"; done; done
    fi
    if wanted references; then reference_rows; fi
    if wanted engine; then engine_rows; fi
done

# --- report --------------------------------------------------------------------------------
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
figure() { awk -v l="$1" -v t="$2" -v c="$3" '$1 == l && $2 == t { print $c }' "$work/results" | median; }
failures() { awk -v l="$1" -v t="$2" '$1 == l && $2 == t && $5 != 0' "$work/results" | wc -l; }
spread() { awk -v l="$1" -v t="$2" '$1 == l && $2 == t { v = $3; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ } END { if (n > 1) printf "%.2f-%.2f", lo, hi }' "$work/results"; }
seconds() { [ -n "$1" ] && printf '%.2f' "$1" || printf -- '-'; }

echo
printf 'Machine: %s, %s cores, %s; build %s; %s; %s small files (%s bytes), files of %s MiB; %s round(s)%s; load average at the end %s\n' \
    "$(uname -m)" "$(nproc)" "$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)" \
    "${build_type:-?}" "$(rclone version 2>/dev/null | head -n 1)" "$small_count" "$small_bytes" \
    "$large_sizes" "$rounds" "$([ "$upload_protocols" = 1 ] || echo '; server with --plain-webdav')" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Seconds, medians over the rounds (the range in brackets); \"server\" is the test server's"
echo "processor time for that row."
echo
printf '%-30s %18s %18s %6s %8s %8s %9s %9s %9s %9s %9s\n' row "Tavrelcmd" "rclone" ratio \
    "server T" "server r" "curl $parallel" "curl 1" "local" "T MiB" "r MiB"
row() {
    local t r ft fr local_ref=
    t=$(figure "$1" tavrelcmd 3)
    r=$(figure "$1" rclone 3)
    local one
    one=$(figure "$1" curl-one 3)
    case $1 in
    small-up | small-down) local_ref=$(figure small-up cp 3) ;;
    large-up-* | large-down-*) local_ref=$(figure "large-down-${1##*-}" dd 3) ;;
    small-none) one=$(figure "$1" propfind+find 3) ;;
    esac
    printf '%-30s %7s %-10s %7s %-10s %6s %8s %8s %9s %9s %9s %9s %9s' "$2" \
        "$(seconds "$t")" "($(spread "$1" tavrelcmd))" "$(seconds "$r")" "($(spread "$1" rclone))" \
        "$(awk -v t="$t" -v r="$r" 'BEGIN { if (r > 0) printf "%.2f", t / r; else printf "-" }')" \
        "$(seconds "$(figure "$1" tavrelcmd 6)")" "$(seconds "$(figure "$1" rclone 6)")" \
        "$(seconds "$(figure "$1" curl-parallel 3)")" "$(seconds "$one")" \
        "$(seconds "$local_ref")" "$(figure "$1" tavrelcmd 4)" "$(figure "$1" rclone 4)"
    ft=$(failures "$1" tavrelcmd)
    fr=$(failures "$1" rclone)
    [ "$ft$fr" != 00 ] && printf '   (failed runs: Tavrelcmd %s, rclone %s)' "$ft" "$fr"
    echo
}
row small-up "1. first upload, $small_count files"
row small-down "2. first download, $small_count files"
for mib in $large_sizes; do
    row "large-up-$mib" "3. $mib MiB file up"
    row "large-down-$mib" "3. $mib MiB file down"
done
row small-none "4. no change, $small_count files"
row flat-down "5. first download, one folder"
echo
if [ -n "$base_build" ]; then
    echo "The earlier build ($base_build) beside this one, in the same rounds:"
    echo
    printf '%-30s %18s %18s %6s %8s %8s %9s %9s\n' row "earlier" "Tavrelcmd" ratio "server e" \
        "server T" "e MiB" "T MiB"
    base_row() {
        local b t fb
        b=$(figure "$1" base 3)
        t=$(figure "$1" tavrelcmd 3)
        printf '%-30s %7s %-10s %7s %-10s %6s %8s %8s %9s %9s' "$2" \
            "$(seconds "$b")" "($(spread "$1" base))" "$(seconds "$t")" "($(spread "$1" tavrelcmd))" \
            "$(awk -v t="$t" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", t / b; else printf "-" }')" \
            "$(seconds "$(figure "$1" base 6)")" "$(seconds "$(figure "$1" tavrelcmd 6)")" \
            "$(figure "$1" base 4)" "$(figure "$1" tavrelcmd 4)"
        fb=$(failures "$1" base)
        [ "$fb" != 0 ] && printf '   (failed runs of the earlier build: %s)' "$fb"
        echo
    }
    base_row small-up "1. first upload, $small_count files"
    base_row small-down "2. first download, $small_count files"
    for mib in $large_sizes; do
        base_row "large-up-$mib" "3. $mib MiB file up"
        base_row "large-down-$mib" "3. $mib MiB file down"
    done
    base_row small-none "4. no change, $small_count files"
    base_row flat-down "5. first download, one folder"
    echo
fi
echo "curl $parallel: $parallel transfers in parallel; curl 1: one connection; for the large file a PUT into"
echo "an upload folder and a GET to a file, for the run without changes 101 PROPFINDs one after"
echo "another plus find over the local files. local: cp of the small files, dd of the large one."
echo
awk '{ peak[$1 " " $2] = ($3 > peak[$1 " " $2]) ? $3 : peak[$1 " " $2] }
     END { for (k in peak) print k, peak[k] }' "$work/servers" | sort |
    while read -r kind tool peak; do
        printf 'test server peak memory, %s files, serving %s: %s MiB\n' "${kind#server-}" "$tool" "$peak"
    done
# aim LABEL MEASURED REFERENCE LIMIT: the ratio of the two medians beside the limit.
aim() {
    awk -v label="$1" -v m="$2" -v r="$3" -v limit="$4" 'BEGIN {
        if (m == "" || r == "" || r <= 0) {
            printf "%-60s %6s %7s   not measured\n", label, "-", "<= " limit
            exit
        }
        ratio = m / r
        printf "%-60s %6.2f %7s   %s\n", label, ratio, "<= " limit, (ratio <= limit + 1e-9) ? "met" : "not met"
    }'
}
# aims TOOL NAME: each aim for that build's figures.
aims() {
    echo
    printf '%-60s %6s %7s\n' "aim for $2 (ratio of the medians)" ratio limit
    aim "1. first upload, $2 / curl $parallel in parallel" "$(figure small-up "$1" 3)" \
        "$(figure small-up curl-parallel 3)" 2
    aim "2. first download, $2 / curl $parallel in parallel" "$(figure small-down "$1" 3)" \
        "$(figure small-down curl-parallel 3)" 4
    local mib
    for mib in $large_sizes; do
        aim "3. $mib MiB up, $2 / rclone" "$(figure "large-up-$mib" "$1" 3)" \
            "$(figure "large-up-$mib" rclone 3)" 1.0
        aim "3. $mib MiB down, $2 / rclone" "$(figure "large-down-$mib" "$1" 3)" \
            "$(figure "large-down-$mib" rclone 3)" 1.0
    done
    aim "5. one folder down / 100 folders down (row 2), $2" "$(figure flat-down "$1" 3)" \
        "$(figure small-down "$1" 3)" 1.3
}
aims tavrelcmd Tavrelcmd
[ -n "$base_build" ] && aims base "earlier"
# engine_table WHICH NAME: the engine rows of that build, and its aims: the run without
# changes of 100,000 files under a second, and the same processor time per file (within 20%)
# on the largest tree as on the smallest.
engine_table() {
    echo
    echo "The engine of $2 against the test server in process (bench_engine, 100 folders),"
    echo "seconds of wall time, medians over the rounds; \"per file\" is the main thread's"
    echo "processor time of the run without changes (the median of all such runs) per file:"
    echo
    printf '%-10s %10s %10s %10s %12s %14s %10s\n' files "first" "re-list" "no change" \
        "100 changed" "no change cpu" "per file"
    for tree in $engine_trees; do
        cat "$work"/engine-"$1"."$tree".* 2>/dev/null | awk -v tree="$tree" '
            function med(list, n,   i, j, t) {
                for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
                    if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
                if (n == 0) return -1
                return (n % 2) ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
            }
            # The figures follow the name: files, wall, files/s, main cpu, all cpu.
            function field(line, k,   f) {
                match(line, / +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9.]+ +[0-9.]+  /)
                split(substr(line, RSTART, RLENGTH), f, " ")
                return f[k]
            }
            function wall(line) { return field(line, 2) }
            function cpu(line) { return field(line, 4) }
            /large tree, first run/ { first[++nf] = wall($0) }
            /large tree, second run/ { relist[++nr] = wall($0) }
            /large tree, run without changes/ { none[++nn] = wall($0); nonecpu[nn] = cpu($0) }
            /large tree, [0-9]+ changed/ { changed[++nc] = wall($0) }
            END {
                c = med(nonecpu, nn)
                printf "%-10s %10.2f %10.2f %10.2f %12.2f %14.2f %8.1f us\n", tree, med(first, nf),
                    med(relist, nr), med(none, nn), med(changed, nc), c, c * 1e6 / tree
                printf "%s %s %s\n", tree, med(none, nn), c / tree >>summary
            }' summary="$work/engine-$1.summary"
    done
    echo
    awk -v name="$2" '{ none[$1] = $2; per[NR] = $3; n = NR }
        END {
            if (100000 in none)
                printf "%-60s %6.2f %7s   %s\n", "engine of " name ", no change at 100,000 files, s",
                    none[100000], "< 1.0", (none[100000] < 1.0) ? "met" : "not met"
            if (n > 1 && per[1] > 0)
                printf "%-60s %6.2f %7s   %s\n", "engine of " name ", per file largest / smallest tree",
                    per[n] / per[1], "<= 1.2", (per[n] / per[1] <= 1.2) ? "met" : "not met"
        }' "$work/engine-$1.summary" 2>/dev/null || true
    { grep -h -E 'FAILED|DIFFERENCES|MISMATCHES' "$work"/engine-"$1".* 2>/dev/null || true; } |
        sed 's/^/   engine: /' | head -n 5
}
if wanted engine; then
    engine_table tavrelcmd "this build"
    if [ -n "$base_build" ]; then engine_table base "the earlier build"; fi
fi
echo
if [ -f "$work/mismatches" ]; then
    echo "Transfers that did not arrive whole:"
    sed 's/^/   /' "$work/mismatches"
fi
