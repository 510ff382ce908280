# Shared by the set-up scripts: installs the Debian packages the project needs when any is missing.
set -euo pipefail

ZM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

ZM_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
    qt6-websockets-dev
    qcoro-qt6-dev libsqlite3-dev libsimdjson-dev libgl-dev libxcb1-dev qt6-qpa-plugins fontconfig fonts-dejavu-core
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtquick-window
    qml6-module-qtqml qml6-module-qtquick-dialogs qml6-module-qtquick-shapes
    qt6-multimedia-dev
)
# chromium: the overlay page's tests load it in a headless browser. The alert tests start a D-Bus session
# bus of their own.
ZM_TEST_PACKAGES=(qml6-module-qttest desktop-file-utils appstream chromium dbus-daemon
    dbus-session-bus-common)
# scripts/bench and scripts/bench-idle: Google Benchmark.
ZM_BENCH_PACKAGES=(libbenchmark-dev)
# scripts/fuzz: clang with libFuzzer and the sanitizers' run-time libraries.
ZM_FUZZ_PACKAGES=(clang libclang-rt-dev)
# scripts/bench-idle: a virtual X display with Mesa's OpenGL, for the window's idle measurement only.
ZM_IDLE_BENCH_PACKAGES=(xvfb xauth libgl1-mesa-dri libglx-mesa0)
# scripts/package: CPack's Debian generator uses dpkg-shlibdeps and file.
ZM_PACKAGE_PACKAGES=(dpkg-dev file)

zm_install() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zm_jobs() { nproc 2>/dev/null || echo 2; }
