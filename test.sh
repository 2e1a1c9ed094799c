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

packages=(
    cmake ninja-build ccache g++ pkg-config
    qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-svg-dev qt6-5compat-dev
    qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qtkeychain-qt6-dev
    libssl-dev libsqlite3-dev zlib1g-dev libzip-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
    qml6-module-qtqml-workerscript qml6-module-qt5compat-graphicaleffects qml6-module-qttest
    libqt6sql6-sqlite qt6-qpa-plugins
    dbus gnome-keyring libsecret-1-0 sqlite3 openssl
    libbenchmark-dev
)

if [ "$(id -u)" -eq 0 ]; then
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi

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
