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

# The tests get a fresh HOME and runtime folder, a private D-Bus session and an
# unlocked keyring, so they never touch the user's own settings or secrets.
run_tests() {
    local home runtime
    home=$(mktemp -d /tmp/tavrel-test-home.XXXXXX)
    runtime=$(mktemp -d /tmp/tavrel-test-runtime.XXXXXX)
    chmod 700 "$runtime"
    if [ -n "${1:-}" ]; then chown "$1" "$home" "$runtime"; fi
    local cmd=(env HOME="$home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$home/.config"
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
        dbus-run-session -- sh -c 'printf tavrel-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh
        ctest --test-dir "$build" --output-on-failure -j "$jobs" "${@:2}")
    local status=0
    if [ -n "${1:-}" ]; then
        runuser -u "$1" -- "${cmd[@]}" || status=$?
    else
        "${cmd[@]}" || status=$?
    fi
    rm -rf "$home" "$runtime" 2>/dev/null || true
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
