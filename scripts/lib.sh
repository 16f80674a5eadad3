#!/usr/bin/env bash
# Shared by scripts/run and scripts/test: installs missing Debian packages.
set -euo pipefail

ORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running Orvane needs (qt6-wayland: Qt's platform plugin for Wayland sessions).
ORVANE_BUILD_PACKAGES=(
    cmake ninja-build g++ ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev
    libgl-dev libvulkan-dev libsodium-dev libxcb1-dev
    dbus
    qt6-wayland
)

# What the tests need besides: private buses and mocks, X server and tray host, clipboard, the
# accessibility bus and its Python client, packaging checks, a headless Wayland compositor, and real
# clients of the session-bus API (gdbus, busctl). librsvg2-common: GTK's SVG image loader, which
# GTK only recommends; without it xfce4-panel draws no icon that is an SVG (every desktop with Xfce
# has it).
ORVANE_TEST_PACKAGES=(
    xvfb xauth dbus-x11 python3-dbusmock python3-gi
    xdotool trayer xclip x11-utils
    xfce4-panel xfconf lxqt-panel librsvg2-common
    at-spi2-core gir1.2-atspi-2.0
    desktop-file-utils appstream dpkg-dev file groff-base libfaketime lintian mandoc
    weston
    openssl
    fonts-dejavu-core
    fish
    libglib2.0-bin systemd
)

# What the fuzz targets need (.ci/fuzz-smoke): clang, and its libFuzzer and sanitizer runtimes,
# which clang only recommends.
ORVANE_FUZZ_PACKAGES=(
    clang libclang-rt-14-dev
)

# What .ci/lint needs: the formatter and the linter whose versions .clang-format and .clang-tidy are
# written for.
# git: the format check asks it which files are tracked and what the formatter changed.
ORVANE_LINT_PACKAGES=(clang-format-14 clang-tidy-14 git)

# install_missing PACKAGE... : apt-get installs those not yet installed (with sudo when not root).
install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The machine image may bring its own Node.js; Debian's packages are only a fallback.
ensure_node() {
    command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 && return 0
    install_missing nodejs npm
}

# require_tool COMMAND STAGE : stops STAGE with a clear message when COMMAND is not on PATH, so that a
# missing tool is never read as some other outcome.
require_tool() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "$2: the command '$1' is missing; add its package to scripts/lib.sh" >&2
    exit 3
}

# test_targets BUILD_DIR LABEL_REGEX : the build targets of the tests with those labels, one a line.
# A test whose program is built here is named after its target; ctest names no program for one not
# built yet. Tests run by an interpreter need no target of their own.
test_targets() {
    ctest --test-dir "$1" -N -L "$2" --show-only=json-v1 | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command")
    if not command or os.path.realpath(command[0]).startswith(build + os.sep):
        print(test["name"])
' "$1" | sort -u
}
