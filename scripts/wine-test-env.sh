#!/bin/bash
# A private, headless Windows session for tests: its own Xvfb display (chosen by Xvfb, so parallel runs never
# collide), openbox, a fresh Wine prefix and HOME under a temporary folder, and optionally a private PulseAudio
# server with fake microphones, so that Wine shows capture endpoints.
#
# Usage:
#   source scripts/wine-test-env.sh start [--audio none|pulse]
#       Sets DISPLAY, WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES, HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME
#       (and PULSE_SERVER with --audio pulse) in the calling shell, plus TARVIK_WINE_ENV (the session folder).
#       --audio none (the default) gives Wine no audio driver: no endpoints and no ALSA noise.
#   ctest --preset windows                      # or anything else that runs Windows programs
#   source scripts/wine-test-env.sh stop        # ends the session and restores the variables it changed
#
#   Without `source`: eval "$(scripts/wine-test-env.sh start)" ... scripts/wine-test-env.sh stop "$TARVIK_WINE_ENV"
#
# Why the dance at start: the first Wine process of a wineserver session starts services.exe, explorer and
# friends, which inherit its stdout and stderr. ctest (or a $(...) in a script) then waits for end-of-file on
# that pipe until they exit. A persistent wineserver plus `wineboot -i` with its output on /dev/null starts
# them once, detached from every later pipe.
#
# Every process the session starts is recorded by PID and start time in $TARVIK_WINE_ENV/pids and ended by
# that PID, newest first, only while it still names the process we started; Wine's own processes end with
# `wineserver -k`. The session belongs to the shell that sources this (or to the parent of the script run
# without `source`; TARVIK_SESSION_OWNER=PID names another owner): once the owner is gone, however it ended,
# a watchdog stops the session.

# shellcheck source=scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"

_tarvik_wine_env_fail() {
    echo "wine-test-env: $*" >&2
    return 1
}

_tarvik_wine_env_ready_timeout_s=10

# Prints the variables of the session as shell assignments. The session belongs to the process OWNER (a PID).
_tarvik_wine_env_start() {
    local owner=$1 audio=none
    shift
    while (($# > 0)); do
        case $1 in
            --audio) audio=$2; shift 2 ;;
            --audio=*) audio=${1#--audio=}; shift ;;
            *) _tarvik_wine_env_fail "unknown option $1"; return 1 ;;
        esac
    done
    [[ $audio == none || $audio == pulse ]] || { _tarvik_wine_env_fail "--audio is none or pulse"; return 1; }

    local folder
    folder=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-wine.XXXXXX") || return 1
    mkdir -p "$folder/home" "$folder/prefix" "$folder/config" "$folder/run"
    chmod 700 "$folder/run"
    : >"$folder/pids"
    : >"$folder/logs"
    # Wine keeps its server's socket in a folder under TMPDIR: the stop must look there, whatever its own is.
    echo "${TMPDIR:-/tmp}" >"$folder/wine-tmpdir"
    # The first line of the output: from here on the caller stops the session when the start fails, and the
    # watchdog when the owner ends.
    echo "$folder"

    session_start_watchdog "$folder" "$owner" "$folder/logs" \
        "$(realpath "${BASH_SOURCE[0]}")" stop "$folder" || return 1

    session_start_xvfb "$folder/pids" "$folder" 1280x1024x24 "$folder/logs" "$_tarvik_wine_env_ready_timeout_s" ||
        return 1
    local display=$session_display

    DISPLAY=$display openbox --sm-disable </dev/null >>"$folder/logs" 2>&1 &
    local wm_pid=$!
    session_record "$folder/pids" "$wm_pid" openbox
    session_wait_until openbox "$wm_pid" "$folder/logs" "$_tarvik_wine_env_ready_timeout_s" \
        env DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK || return 1

    local pulse_server=""
    if [[ $audio == pulse ]]; then
        session_write_pulseaudio_setup "$folder/fake-microphones.pa" yes
        # Without a bus of its own PulseAudio would reach one through the caller's X display (D-Bus
        # autolaunch): that of the session ctest runs in, shared by every session started under it, whose
        # second PulseAudio then ends at once ("D-Bus name org.PulseAudio1 already taken"). An address where
        # nothing listens keeps it off every bus; Wine reaches it by its socket alone.
        DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/run/no-session-bus" DISPLAY="" \
            session_launch_pulseaudio "$folder/pids" "$folder" "$folder/fake-microphones.pa" "$folder/logs"
        pulse_server="unix:$folder/run/pulse/native"
        session_wait_until pulseaudio "$session_sound_pid" "$folder/logs" "$_tarvik_wine_env_ready_timeout_s" \
            _tarvik_wine_env_microphones_ready "$pulse_server" || return 1
    fi

    local driver=""
    [[ $audio == pulse ]] && driver=pulse
    cat >"$folder/session.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Audio"="$driver"
EOF

    {
        printf 'export TARVIK_WINE_ENV=%q\n' "$folder"
        printf 'export DISPLAY=%q\n' "$display"
        printf 'export WINEPREFIX=%q\n' "$folder/prefix"
        printf 'export WINEARCH=win64\n'
        printf 'export WINEDEBUG=-all\n'
        printf 'export WINEDLLOVERRIDES=%q\n' "mscoree,mshtml="
        printf 'export HOME=%q\n' "$folder/home"
        printf 'export XDG_RUNTIME_DIR=%q\n' "$folder/run"
        printf 'export XDG_CONFIG_HOME=%q\n' "$folder/config"
        [[ -n $pulse_server ]] && printf 'export PULSE_SERVER=%q\n' "$pulse_server"
    } >"$folder/variables.new"

    (
        # shellcheck disable=SC1091
        source "$folder/variables.new"
        wineserver -p </dev/null >>"$folder/logs" 2>&1
        wineboot -i </dev/null >/dev/null 2>&1
        /usr/lib/wine/wine64 regedit /S "$folder/session.reg" </dev/null >/dev/null 2>&1
    ) || { _tarvik_wine_env_fail "the Wine prefix could not be made"; return 1; }
    # Written last: the session is complete once it exists.
    # shellcheck disable=SC2031
    mv "$folder/variables.new" "$folder/variables"
}

_tarvik_wine_env_microphones_ready() {
    PULSE_SERVER=$1 LC_ALL=C pactl info 2>/dev/null | grep -qx 'Default Source: mic1'
}

_tarvik_wine_env_stop() {
    local folder=$1
    [[ -n $folder && -f $folder/pids ]] || { _tarvik_wine_env_fail "no session at '$folder'"; return 1; }
    session_end_watchdog "$folder"
    # The wineserver keeps its socket in a folder named server-<device>-<inode of the prefix>: note the name
    # while the prefix still exists, so that the folder goes with the session.
    local server_dir="" wine_tmpdir=/tmp
    [[ -s $folder/wine-tmpdir ]] && wine_tmpdir=$(<"$folder/wine-tmpdir")
    if [[ -d $folder/prefix ]]; then
        local device inode
        read -r device inode < <(stat -c '%d %i' "$folder/prefix")
        server_dir=$(printf 'server-%x-%x' "$device" "$inode")
        # Wine's own processes (services, explorer, the program under test) end with their server.
        TMPDIR=$wine_tmpdir WINEPREFIX="$folder/prefix" wineserver -k >/dev/null 2>&1 || true
        TMPDIR=$wine_tmpdir WINEPREFIX="$folder/prefix" timeout 30 wineserver -w >/dev/null 2>&1 || true
    fi
    session_end_recorded "$folder/pids"
    rm -rf "$folder"
    if [[ -n $server_dir ]]; then
        local socket_dir
        for socket_dir in "$wine_tmpdir"/wine-*/"$server_dir" /tmp/.wine-"$(id -u)"/"$server_dir"; do
            [[ -d $socket_dir ]] || continue
            rm -rf "$socket_dir"
            # The folder around it is shared by every Wine server of this user: it goes only when empty.
            rmdir "$(dirname "$socket_dir")" 2>/dev/null || true
        done
    fi
}

_tarvik_wine_env_sourced_start() {
    local owner=${TARVIK_SESSION_OWNER:-$BASHPID} folder
    folder=$(_tarvik_wine_env_start "$owner" "$@")
    folder=${folder%%$'\n'*}
    if [[ ! -f $folder/variables ]]; then
        [[ -n $folder ]] && _tarvik_wine_env_stop "$folder"
        return 1
    fi
    # Kept for stop: what the session's variables replaced.
    local name
    for name in DISPLAY WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME \
        PULSE_SERVER; do
        if [[ -v $name ]]; then
            printf 'export %s=%q\n' "$name" "${!name}"
        else
            printf 'unset %s\n' "$name"
        fi
    done >"$folder/restore"
    # shellcheck disable=SC1091
    source "$folder/variables"
}

_tarvik_wine_env_sourced_stop() {
    local folder=${1:-$TARVIK_WINE_ENV}
    local restore=""
    [[ -f $folder/restore ]] && restore=$(<"$folder/restore")
    _tarvik_wine_env_stop "$folder" || return 1
    eval "$restore"
    unset TARVIK_WINE_ENV
}

_tarvik_wine_env_main() {
    local command=$1
    shift
    case $command in
        start)
            local owner=${TARVIK_SESSION_OWNER:-$PPID} folder
            folder=$(_tarvik_wine_env_start "$owner" "$@")
            folder=${folder%%$'\n'*}
            if [[ ! -f $folder/variables ]]; then
                [[ -n $folder ]] && _tarvik_wine_env_stop "$folder"
                return 1
            fi
            cat "$folder/variables"
            ;;
        stop) _tarvik_wine_env_stop "${1:-$TARVIK_WINE_ENV}" ;;
        *) _tarvik_wine_env_fail "usage: wine-test-env.sh start [--audio none|pulse] | stop [folder]" ;;
    esac
}

if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
    case ${1:-} in
        start) shift; _tarvik_wine_env_sourced_start "$@" ;;
        stop) shift; _tarvik_wine_env_sourced_stop "$@" ;;
        *) _tarvik_wine_env_fail "usage: source wine-test-env.sh start [--audio none|pulse] | stop" ;;
    esac
else
    _tarvik_wine_env_main "$@"
fi
