#!/usr/bin/env bash
# Installs the Debian 12 packages a purpose needs; does nothing when they are all there.
#
#   scripts/install-deps.sh run        building and running the Linux program (scripts/run.sh)
#   scripts/install-deps.sh session    the private headless session, for a machine without a display or a
#                                      sound server (scripts/run.sh adds it only there)
#   scripts/install-deps.sh test       everything: all of the above and what the tests, the Windows build and
#                                      the release need (scripts/test-all.sh; the default)
#
# When another apt or dpkg process holds the package system (a fresh machine's automatic updates), it waits
# for it, up to TARVIK_APT_WAIT_S seconds (600) in all, instead of failing.
set -euo pipefail

# One list, by purpose. A package belongs to the first purpose that needs it.
packages_for() {
    case $1 in
        run)
            # Compilers, and the build's cache of compiled files
            echo cmake ninja-build g++ pkg-config ccache
            # The Linux program: Qt 6 Widgets and its X11 plugin, libpulse, X11/XInput2, JSON, libcurl
            echo qt6-base-dev qt6-qpa-plugins libpulse-dev libx11-dev libxi-dev nlohmann-json3-dev \
                libcurl4-openssl-dev
            # The status texts' coloured discs (U+1F534, U+1F7E2)
            echo fonts-noto-color-emoji
            # What configuring the linux preset looks for besides: GoogleTest (the tests are part of the
            # build tree) and rsvg-convert (the package's icons)
            echo libgtest-dev googletest librsvg2-bin
            # Telling whether this desktop has an X display and a sound server (xprop, pactl)
            echo x11-utils pulseaudio-utils
            ;;
        session)
            # Display, window manager, tray, keyboard and mouse driving, pictures, audio server with fake
            # microphones; python3 tells when the tray is ready
            echo xvfb xauth openbox trayer xdotool imagemagick pulseaudio python3
            ;;
        test)
            packages_for run
            packages_for session
            # The formatting check
            echo clang-format
            # Fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes
            echo clang libclang-rt-14-dev
            # Benchmarks and the probe of bench/run.sh (XTest key presses)
            echo libbenchmark-dev libxtst-dev linux-perf valgrind x11-xkb-utils
            # Checking the autostart entry
            echo desktop-file-utils
            # The beeps' recordings; the update test's local HTTPS service and its certificates
            echo sox openssl
            # The sessions with PipeWire's PulseAudio-compatible server, its session manager and a private
            # session bus
            echo pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
            # The desktop's global-shortcuts portal with KDE's backend and shortcut daemon, a fake portal for
            # its failures, and gdbus to drive both
            echo xdg-desktop-portal xdg-desktop-portal-kde libkf5globalaccel-bin python3-dbusmock libglib2.0-bin
            # Windows cross build and its tests under Wine
            echo g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
            # The Windows icon from its SVG, the installer, and signing it
            echo icoutils nsis osslsigncode
            # The Debian package: dependencies from the binary, its checks, and the install test's fresh
            # Debian root
            echo dpkg-dev fakeroot file lintian appstream debootstrap
            ;;
        *)
            echo "usage: $0 [run | session | test]" >&2
            exit 2
            ;;
    esac
}

purpose=${1:-test}
# A word per package; the lists hold no globs.
# shellcheck disable=SC2207
packages=($(packages_for "$purpose"))

# One question to dpkg for all of them: the usual run, with everything there, ends here in a blink.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
    awk '$1 == "ii" { printf "%s ", $2 }' || true) "
missing=()
for package in "${packages[@]}"; do
    [[ $installed == *" $package "* ]] || missing+=("$package")
done
((${#missing[@]} > 0)) || exit 0

as_root=()
(($(id -u) == 0)) || as_root=(sudo)
readonly WAIT_S=${TARVIK_APT_WAIT_S:-600}
deadline=$((SECONDS + WAIT_S))

# Runs apt-get, waiting while another process holds one of its locks. dpkg's locks it waits for itself
# (DPkg::Lock::Timeout); the lock of the package lists, which `apt-get update` takes, it does not, so a
# refusal for a held lock is tried again every few seconds until the deadline.
apt_get() {
    local errors status
    errors=$(mktemp)
    while :; do
        status=0
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" 2>"$errors" ||
            status=$?
        if ((status != 0)) && grep -q 'Could not get lock' "$errors" && ((SECONDS < deadline)); then
            echo "install-deps: another apt or dpkg process is at work; waiting for it (at most" \
                "$((deadline - SECONDS)) s more)"
            sleep 5
            continue
        fi
        cat "$errors" >&2
        rm -f "$errors"
        return "$status"
    done
}

echo "Installing ($purpose): ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
