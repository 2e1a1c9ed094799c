#!/usr/bin/env bash
# The one test command: installs what is missing (as root, with apt-get), then builds and runs
# every test twice, in two trees built side by side with ccache:
#   build/           the normal build (g++, RelWithDebInfo);
#   build-sanitize/  clang with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
#                    where every finding fails the test, also one of a child process;
# both with warnings as errors; and fuzzes each parser fuzz target of the sanitizer tree for a
# bounded time. Started as root it runs the tests and the fuzzers as an unprivileged user, so
# permission and read-only tests mean something.
#
#   ./test.sh [extra ctest arguments...]      e.g. ./test.sh -R testutility
#
# Extra arguments go to both ctest runs and leave the fuzzing out. TAVREL_FUZZ_SECONDS (default
# 30, 0 for none) is the fuzzing time per target; TAVREL_SANITIZE_RUN=0 leaves the whole
# sanitizer tree out, for a quick run by hand. TAVREL_BUILD_DIR and TAVREL_SANITIZE_BUILD_DIR
# move the two trees; TAVREL_JOBS (default: the number of processors) is the number of parallel
# build and test jobs.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}
sanitize_build=${TAVREL_SANITIZE_BUILD_DIR:-$here/build-sanitize}
sanitize_run=${TAVREL_SANITIZE_RUN:-1}
fuzz_seconds=${TAVREL_FUZZ_SECONDS:-30}
[ $# -eq 0 ] || fuzz_seconds=${TAVREL_FUZZ_SECONDS:-0}

# shellcheck source=packages.sh
. "$here/packages.sh"
tavrel_install_missing_packages

jobs=${TAVREL_JOBS:-$(nproc)}
step_start=$SECONDS
step() {
    echo "== $1 (after $((SECONDS - step_start)) s)"
}

step "configure"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVREL_WARNINGS_AS_ERRORS=ON >/dev/null
if [ "$sanitize_run" != 0 ]; then
    cmake -S "$here" -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTAVREL_SANITIZE=ON -DTAVREL_FUZZ=ON -DTAVREL_BUILD_BENCH=OFF \
        -DTAVREL_WARNINGS_AS_ERRORS=ON >/dev/null
fi
step "build"
cmake --build "$build" --parallel "$jobs"
if [ "$sanitize_run" != 0 ]; then
    step "build with the sanitizers"
    cmake --build "$sanitize_build" --parallel "$jobs"
fi

# Each test runs in a session of its own (test/isolated-test.sh: fresh HOME, private D-Bus
# session, unlocked keyring); ctest itself gets a throw-away HOME too.
as_test_user() {
    if [ -n "$test_user" ]; then
        runuser -u "$test_user" -- "$@"
    else
        "$@"
    fi
}

run_tests() {
    local tree=$1 home status=0
    shift
    home=$(mktemp -d /tmp/tavrel-test-home.XXXXXX)
    if [ -n "$test_user" ]; then chown "$test_user" "$home"; fi
    as_test_user env HOME="$home" ctest --test-dir "$tree" --output-on-failure -j "$jobs" "$@" \
        || status=$?
    rm -rf "$home" 2>/dev/null || true
    return $status
}

test_user=
if [ "$(id -u)" -eq 0 ]; then
    test_user=tavrel-test
    id "$test_user" >/dev/null 2>&1 \
        || useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user"
    # The unprivileged user reads the sources (fixtures), and owns the builds so that ctest can
    # write its records there. Folders above the tree only get the bit that lets it pass through.
    if ! runuser -u "$test_user" -- test -r "$here/CMakeLists.txt" 2>/dev/null; then
        dir=$here
        while [ "$dir" != / ]; do chmod o+x "$dir"; dir=$(dirname "$dir"); done
        chmod -R o+rX "$here"
    fi
    chown -R "$test_user" "$build"
    [ "$sanitize_run" = 0 ] || chown -R "$test_user" "$sanitize_build"
fi

status=0
step "test"
run_tests "$build" "$@" || status=$?
if [ "$sanitize_run" != 0 ]; then
    step "test with the sanitizers"
    run_tests "$sanitize_build" "$@" || status=$?
    if [ "$fuzz_seconds" != 0 ]; then
        step "fuzz each parser for $fuzz_seconds s"
        rm -rf "$sanitize_build/fuzzing"
        as_test_user "$here/test/fuzz/run-fuzzers.sh" "$sanitize_build/bin" "$fuzz_seconds" \
            "$sanitize_build/fuzzing" || status=$?
    fi
fi
step "done, status $status"
exit $status
