#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need. Does nothing when all are there.
set -euo pipefail

PACKAGES=(
    # Build, both systems
    cmake ninja-build g++ pkg-config clang-format
    # Linux program
    qt6-base-dev qt6-qpa-plugins libpulse-dev libx11-dev libxi-dev nlohmann-json3-dev libcurl4-openssl-dev
    # The status texts' coloured discs (U+1F534, U+1F7E2)
    fonts-noto-color-emoji
    # Tests
    libgtest-dev googletest
    # Fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes
    clang libclang-rt-14-dev
    # Benchmarks and the probe of bench/run.sh (XTest key presses)
    libbenchmark-dev libxtst-dev linux-perf valgrind x11-xkb-utils
    # Checking the autostart entry
    desktop-file-utils
    # Windows cross build and its tests under Wine
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
    # Private headless sessions: display, window manager, tray, keyboard and mouse driving, screenshots, audio
    # server with fake microphones
    xvfb xauth openbox trayer xdotool x11-utils imagemagick pulseaudio pulseaudio-utils python3 sox
    # The update test's local HTTPS service and its certificates
    openssl
    # The same with PipeWire's PulseAudio-compatible server, its session manager and a private session bus
    pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
    # The Windows icon from its SVG, the installer, and signing it
    librsvg2-bin icoutils nsis osslsigncode
    # The Debian package: its icons drawn from the SVG, dependencies from the binary, its checks, and the
    # install test's fresh Debian root
    dpkg-dev fakeroot file lintian appstream debootstrap
)

missing=()
for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
