#!/usr/bin/env bash
# The Debian package as a user gets it: builds build/linux/tarvik_<version>_amd64.deb, lints it, installs it
# with apt into a fresh Debian 12 root (its dependencies come from the archive), starts the installed
# /usr/bin/tarvik there against a private headless session and sees it mute the session's three microphones
# and point its run-at-login entry at /usr/bin/tarvik, then purges the package and sees nothing of it left.
#
#   tests/package/deb_install_test.sh      (as root; needs the network the first time)
#
# The fresh root comes from debootstrap once and is kept as build/deb-install-test/bookworm-minbase.tar.gz,
# with the packages apt downloaded into it, so a second run downloads little. TARVIK_DEBIAN_MIRROR picks the
# archive (default http://deb.debian.org/debian).
set -euo pipefail

SOURCE_DIR=$(realpath "$(dirname "$0")/../..")
readonly SOURCE_DIR
readonly WORK_BASE=$SOURCE_DIR/build/deb-install-test
readonly ROOT_TARBALL=$WORK_BASE/bookworm-minbase.tar.gz
readonly APT_ARCHIVES=$WORK_BASE/apt-archives
readonly MIRROR=${TARVIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
readonly NETWORK_TIMEOUT_S=15
readonly DEBOOTSTRAP_TIMEOUT_S=900
readonly APT_TIMEOUT_S=900
readonly MUTE_TIMEOUT_S=20
readonly MICROPHONES=(mic1 mic2 mic3)
# Inside the root: the user's home and where the session's runtime folder appears.
readonly HOME_IN_ROOT=/home/user
readonly RUNTIME_IN_ROOT=/run/tarvik-session

fail() {
    echo "deb_install_test: FAIL: $*" >&2
    exit 1
}
step() { echo "== [${SECONDS}s] $*"; }

[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot and mounts)"

# Everything below runs in a mount namespace of its own: the root's bind mounts are never seen by the rest of
# the machine, and vanish with the script's last process even if it is killed outright.
if [[ -z ${TARVIK_DEB_TEST_NAMESPACE:-} ]]; then
    exec unshare --mount --propagation private env TARVIK_DEB_TEST_NAMESPACE=1 bash "$0" "$@"
fi

# shellcheck source=scripts/lib/session.sh
source "$SOURCE_DIR/scripts/lib/session.sh"
# shellcheck source=scripts/lib/build-jobs.sh
source "$SOURCE_DIR/scripts/lib/build-jobs.sh"

mkdir -p "$WORK_BASE"
WORK=$(mktemp -d "$WORK_BASE/run.XXXXXX")
ROOT=$WORK/root
SESSION=$WORK/session
program_pid=
session_started=
step_pid=

# Long steps run in the background and are waited for: a signal interrupts the wait at once, where it would
# wait for a foreground step to finish first, and the cleanup ends the step.
run_step() {
    "$@" &
    step_pid=$!
    local status=0
    wait "$step_pid" || status=$?
    step_pid=
    return "$status"
}

# The mount points under the root, deepest first (mountinfo escapes blanks as \040; our paths have none).
mounts_under_root() {
    awk -v root="$ROOT" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Ends one child, given 10 s to end on its own (timeout passes the signal on to the command it runs).
end_child() { session_end "$1" "" 10000000; }

end_program() {
    [[ -n $program_pid ]] || return 0
    end_child "$program_pid"
    program_pid=
}

unmount_root() {
    local point
    for point in $(mounts_under_root); do umount "$point" 2>/dev/null || umount -l "$point"; done
    [[ -z $(mounts_under_root) ]]
}

cleanup() {
    local status=$?
    [[ -z $step_pid ]] || end_child "$step_pid"
    end_program
    [[ -z $session_started ]] || bash "$SOURCE_DIR/scripts/headless-session.sh" stop "$SESSION" || true
    if unmount_root; then
        rm -rf --one-file-system "$WORK"
    else
        echo "deb_install_test: still mounted, $WORK left in place:" >&2
        mounts_under_root >&2
        status=1
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A proxy the machine needs for the archive is the root's proxy too.
proxy_settings=()
[[ -z ${http_proxy:-} ]] || proxy_settings+=("http_proxy=$http_proxy")
[[ -z ${https_proxy:-} ]] || proxy_settings+=("https_proxy=$https_proxy")
in_root() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
apt_in_root() {
    echo "-- apt-get $*" >>"$WORK/apt.log"
    run_step timeout "$APT_TIMEOUT_S" chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        "${proxy_settings[@]}" DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Acquire::Retries=2 -o Acquire::http::Timeout=30 "$@" \
        >>"$WORK/apt.log" 2>&1 ||
        { tail -n 30 "$WORK/apt.log" >&2; fail "apt-get $* failed or took over ${APT_TIMEOUT_S}s in the root"; }
}

# The root's files, without what belongs to the user, to the running system or to apt's and dpkg's own
# records (dpkg's per-package lists stay in: a purged package leaves none).
root_file_list() {
    local skipped=(./proc ./sys ./dev ./run ./tmp ".$HOME_IN_ROOT" ./root ./var/lib/apt ./var/cache/apt
        ./var/cache/debconf ./var/log ./var/lib/dpkg)
    local -a skip_test=()
    local path
    for path in "${skipped[@]}"; do skip_test+=(${skip_test:+-o} -path "$path"); done
    (cd "$ROOT" && find . -xdev \( "${skip_test[@]}" \) -prune -o -print && find ./var/lib/dpkg/info -print) |
        LC_ALL=C sort
}

# --- The package and its lint

step "building the package"
[[ -f $SOURCE_DIR/build/linux/CMakeCache.txt ]] || (cd "$SOURCE_DIR" && cmake --preset linux >/dev/null)
# What the package target does, without first building every test as it would; in a subshell of its own.
# One compile job per core, as many as the available memory holds (scripts/lib/build-jobs.sh) at 730 MiB
# each, the Linux build's figure in scripts/test-all.sh.
build_package() {
    cd "$SOURCE_DIR" && cmake --build --preset linux --parallel "$(build_jobs 730)" \
        --target tarvik tarvik_package_files &&
        cd build/linux && cpack -G DEB
}
run_step build_package >"$WORK/package.log" 2>&1 ||
    { tail -n 30 "$WORK/package.log" >&2; fail "the package did not build"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$SOURCE_DIR/build/linux/CMakeCache.txt")
PACKAGE=$SOURCE_DIR/build/linux/tarvik_${version}_amd64.deb
[[ -f $PACKAGE ]] || fail "no $PACKAGE"

step "checking the package's contents"
contents=$WORK/contents
mkdir "$contents"
dpkg-deb -x "$PACKAGE" "$contents"
file -b "$contents/usr/bin/tarvik" | grep -q ', stripped' || fail "/usr/bin/tarvik is not stripped"
for size in 16 22 24 32 48 64 128 256; do
    icon=usr/share/icons/hicolor/${size}x${size}/apps/tarvik.png
    file -b "$contents/$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a ${size}x$size PNG"
done
[[ -f $contents/usr/share/icons/hicolor/scalable/apps/tarvik.svg ]] || fail "no scalable icon"
desktop-file-validate "$contents/usr/share/applications/org.tarvik.tarvik.desktop" ||
    fail "the desktop entry is not valid"
# --no-net: the home page of a test build need not exist.
appstreamcli validate --no-net --pedantic --explain "$contents/usr/share/metainfo/org.tarvik.tarvik.metainfo.xml" ||
    fail "the AppStream metainfo is not valid"
grep -q "<release version=\"$version\"" "$contents/usr/share/metainfo/org.tarvik.tarvik.metainfo.xml" ||
    fail "the metainfo has no release $version"

step "lintian"
# Errors and warnings that the package's own overrides do not explain; none is a clean package.
lintian_tags=$(lintian "$PACKAGE" 2>"$WORK/lintian.log") || fail "lintian failed: $(cat "$WORK/lintian.log")"
[[ -z $lintian_tags ]] || fail "lintian flags the package:"$'\n'"$lintian_tags"

# --- A fresh Debian 12 root

mirror_reachable() {
    # Through a proxy only apt and debootstrap can tell.
    [[ -z ${http_proxy:-}${https_proxy:-} ]] || return 0
    local rest=${MIRROR#*://} host port
    host=${rest%%/*}
    port=80
    [[ $MIRROR == https://* ]] && port=443
    [[ $host == *:* ]] && port=${host##*:} && host=${host%%:*}
    timeout "$NETWORK_TIMEOUT_S" bash -c "exec 3<>/dev/tcp/$host/$port" 2>/dev/null
}
mirror_reachable ||
    fail "the Debian archive $MIRROR is not reachable within ${NETWORK_TIMEOUT_S}s: this test needs the network"

mkdir "$ROOT"
if [[ -f $ROOT_TARBALL ]]; then
    step "unpacking the cached fresh root"
    tar -xzf "$ROOT_TARBALL" -C "$ROOT"
else
    step "debootstrap --variant=minbase bookworm (only on the first run)"
    run_step timeout "$DEBOOTSTRAP_TIMEOUT_S" debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR" \
        >"$WORK/debootstrap.log" 2>&1 ||
        { tail -n 20 "$WORK/debootstrap.log" >&2; fail "debootstrap failed or took over ${DEBOOTSTRAP_TIMEOUT_S}s"; }
    [[ -z $(mounts_under_root) ]] || fail "debootstrap left mounts in the root"
    # The base system's own packages are installed and need not be kept.
    find "$ROOT/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -delete
    # Renamed into place whole, so that a run beside this one never unpacks half a tarball.
    tar -czf "$WORK/root.tar.gz" -C "$ROOT" --one-file-system . && mv "$WORK/root.tar.gz" "$ROOT_TARBALL"
fi

cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
mount -t proc proc "$ROOT/proc"
mount --rbind /dev "$ROOT/dev"
mount --make-rslave "$ROOT/dev"
mkdir -p "$ROOT$HOME_IN_ROOT" "$ROOT$RUNTIME_IN_ROOT"
# Downloaded packages of earlier runs: apt fetches only what is new in the archive.
mkdir -p "$APT_ARCHIVES"
find "$APT_ARCHIVES" -maxdepth 1 -name '*.deb' -exec cp -t "$ROOT/var/cache/apt/archives" {} +
cp "$PACKAGE" "$ROOT/tmp/"
package_in_root=/tmp/$(basename "$PACKAGE")

step "apt-get install $package_in_root (dependencies from the archive)"
apt_in_root update
# Without Recommends (Qt's alone pull in GTK and systemd, 200 packages): the program must run on what the
# package declares as its dependencies, and the test stays a few minutes long.
apt_in_root install --no-install-recommends "$package_in_root"
find "$ROOT/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$APT_ARCHIVES" {} +
echo "installed with $(grep -c '^Setting up ' "$WORK/apt.log") packages"
# A purge leaves the dependencies apt brought in: the root with them and without the package is what a purge
# must give back.
apt_in_root purge tarvik
before_install=$WORK/before-install.list
root_file_list >"$before_install"

apt_in_root install --no-install-recommends "$package_in_root"
# shellcheck disable=SC2016 # a dpkg-query format, not a shell expansion
[[ $(in_root dpkg-query -W -f='${Status}' tarvik) == 'install ok installed' ]] || fail "tarvik is not installed"

# --- The installed program in the private headless session

step "starting /usr/bin/tarvik in the root against a headless session"
# Marked before the start: an interrupted start has recorded what it launched, and stop ends exactly that.
session_started=yes
run_step bash "$SOURCE_DIR/scripts/headless-session.sh" start "$SESSION"
# shellcheck disable=SC1091
session_display=$(source "$SESSION/env" && echo "$DISPLAY")
pulse_server=unix:$SESSION/run/pulse/native
PULSE_SERVER=$pulse_server session_sources_are no "${MICROPHONES[@]}" ||
    fail "a microphone is muted before the program starts"
mount --bind "$SESSION/run" "$ROOT$RUNTIME_IN_ROOT"
mkdir -p "$ROOT/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$ROOT/tmp/.X11-unix"
printf '{"run_on_startup": true}' >"$ROOT$HOME_IN_ROOT/.deverer_config.json"

chroot "$ROOT" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$HOME_IN_ROOT" DISPLAY="$session_display" \
    XDG_RUNTIME_DIR="$RUNTIME_IN_ROOT" PULSE_SERVER="unix:$RUNTIME_IN_ROOT/pulse/native" \
    /usr/bin/tarvik >"$WORK/tarvik.log" 2>&1 &
program_pid=$!

all_muted() { PULSE_SERVER=$pulse_server session_sources_are yes "${MICROPHONES[@]}"; }
deadline=$(($(session_now_us) + MUTE_TIMEOUT_S * 1000000))
until all_muted; do
    session_alive "$program_pid" || { cat "$WORK/tarvik.log" >&2; fail "the installed program ended early"; }
    session_before "$deadline" || { cat "$WORK/tarvik.log" >&2; fail "the microphones are not muted after ${MUTE_TIMEOUT_S}s"; }
    sleep 0.1
done
[[ $(readlink "/proc/$program_pid/exe") == "$ROOT/usr/bin/tarvik" ]] ||
    fail "the process that muted is not the installed /usr/bin/tarvik"
echo "the installed program muted ${MICROPHONES[*]}"

autostart=$ROOT$HOME_IN_ROOT/.config/autostart/Tarvik.desktop
[[ -f $autostart ]] || fail "no run-at-login entry $autostart"
grep -qx 'Exec="/usr/bin/tarvik"' "$autostart" ||
    fail "the run-at-login entry does not start /usr/bin/tarvik: $(grep '^Exec=' "$autostart")"
end_program

# --- Purging

step "apt-get purge tarvik"
umount "$ROOT/tmp/.X11-unix" "$ROOT$RUNTIME_IN_ROOT"
apt_in_root purge tarvik
in_root dpkg-query -W tarvik >/dev/null 2>&1 && fail "dpkg still knows tarvik after the purge"
after_purge=$WORK/after-purge.list
root_file_list >"$after_purge"
diff -u "$before_install" "$after_purge" >"$WORK/left.diff" ||
    { cat "$WORK/left.diff" >&2; fail "the root after the purge differs from the root before the install"; }

echo "deb_install_test: PASS"
