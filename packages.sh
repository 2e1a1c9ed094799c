# The Debian 12 packages that building and testing Tavrel need, and the step that installs
# the missing ones. Sourced by test.sh and run.sh; does nothing unless run as root.
tavrel_packages=(
    cmake ninja-build ccache g++ pkg-config
    qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-svg-dev qt6-5compat-dev
    qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qtkeychain-qt6-dev
    libssl-dev libsqlite3-dev zlib1g-dev libzip-dev
    # The tray window asks the X11 window manager to keep it out of the task list.
    libxcb1-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
    qml6-module-qtqml-workerscript qml6-module-qt5compat-graphicaleffects qml6-module-qttest
    libqt6sql6-sqlite qt6-qpa-plugins
    dbus gnome-keyring libsecret-1-0 sqlite3 openssl
    # The debug archive is read back with unzip (and zipinfo) by its tests.
    unzip
    xvfb openbox tint2 xdotool fonts-dejavu-core fonts-noto-color-emoji
    # The Japanese texts of the settings window in its pictures.
    fonts-noto-cjk
    # AES-GCM from an implementation that is not ours, for the encryption tests (the openssl
    # command line has no AEAD ciphers).
    python3-cryptography
    # A real browser for the browser login: headless, driven through its remote-debugging
    # protocol against the test server's login page.
    chromium
    # An outside peer of the program's local sockets, as a shell extension talks to them.
    socat
    libbenchmark-dev
    # The second test run, under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz
    # targets: clang with its sanitizer and libFuzzer runtimes, and llvm-symbolizer for
    # readable reports.
    clang libclang-rt-14-dev llvm
    # The format check of the sources (ctest's testformat).
    clang-format
)

# The packages of the list that are not installed, one per line.
tavrel_missing_packages() {
    local p
    for p in "${tavrel_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

tavrel_install_missing_packages() {
    [ "$(id -u)" -eq 0 ] || return 0
    local missing
    mapfile -t missing < <(tavrel_missing_packages)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}
