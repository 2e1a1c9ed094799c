#!/usr/bin/env bash
# The one test command: installs what is missing (as root, with apt-get), configures,
# builds and runs every test with ctest. Started as root it runs the tests as an
# unprivileged user, so permission and read-only tests mean something.
#
#   ./test.sh [extra ctest arguments...]      e.g. ./test.sh -R testutility
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
build=${TAVREL_BUILD_DIR:-$here/build}

# shellcheck source=packages.sh
. "$here/packages.sh"
tavrel_install_missing_packages

jobs=$(nproc)
echo "== configure"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "== build"
cmake --build "$build" --parallel "$jobs"

# Each test runs in a session of its own (test/isolated-test.sh: fresh HOME, private D-Bus
# session, unlocked keyring); ctest itself gets a throw-away HOME too.
run_tests() {
    local home status=0
    home=$(mktemp -d /tmp/tavrel-test-home.XXXXXX)
    if [ -n "${1:-}" ]; then chown "$1" "$home"; fi
    local cmd=(env HOME="$home" ctest --test-dir "$build" --output-on-failure -j "$jobs" "${@:2}")
    if [ -n "${1:-}" ]; then
        runuser -u "$1" -- "${cmd[@]}" || status=$?
    else
        "${cmd[@]}" || status=$?
    fi
    rm -rf "$home" 2>/dev/null || true
    return $status
}

echo "== test"
if [ "$(id -u)" -eq 0 ]; then
    user=tavrel-test
    id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    # The unprivileged user reads the sources (fixtures), and owns the build so that
    # ctest can write its records there. Folders above the tree only get the bit that
    # lets it pass through.
    if ! runuser -u "$user" -- test -r "$here/CMakeLists.txt" 2>/dev/null; then
        dir=$here
        while [ "$dir" != / ]; do chmod o+x "$dir"; dir=$(dirname "$dir"); done
        chmod -R o+rX "$here"
    fi
    chown -R "$user" "$build"
    run_tests "$user" "$@"
else
    run_tests "" "$@"
fi
