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
# Every process the session starts is recorded by PID in $TARVIK_WINE_ENV/pids and ended by that PID, newest
# first; Wine's own processes end with `wineserver -k`.

_tarvik_wine_env_fail() {
    echo "wine-test-env: $*" >&2
    return 1
}

# Waits until the command succeeds, up to $1 tenths of a second.
_tarvik_wine_env_wait_for() {
    local tenths=$1
    shift
    while ((tenths-- > 0)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

_tarvik_wine_env_start_process() {
    local folder=$1
    shift
    "$@" </dev/null >>"$folder/logs" 2>&1 &
    echo $! >>"$folder/pids"
}

# Prints the variables of the session as shell assignments.
_tarvik_wine_env_start() {
    local audio=none
    while (($# > 0)); do
        case $1 in
            --audio) audio=$2; shift 2 ;;
            --audio=*) audio=${1#--audio=}; shift ;;
            *) _tarvik_wine_env_fail "unknown option $1"; return 1 ;;
        esac
    done
    [[ $audio == none || $audio == pulse ]] || { _tarvik_wine_env_fail "--audio is none or pulse"; return 1; }

    local folder
    folder=$(mktemp -d /tmp/tarvik-wine.XXXXXX) || return 1
    mkdir -p "$folder/home" "$folder/prefix" "$folder/config" "$folder/run"
    chmod 700 "$folder/run"
    : >"$folder/pids"
    : >"$folder/logs"

    # Xvfb picks a free display and writes its number to the file descriptor it is given.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" </dev/null >>"$folder/logs" 2>&1 &
    echo $! >>"$folder/pids"
    _tarvik_wine_env_wait_for 100 grep -q '[0-9]' "$folder/display" ||
        { _tarvik_wine_env_fail "Xvfb did not start"; echo "$folder"; return 1; }
    local display
    display=":$(tr -dc '0-9' <"$folder/display")"

    DISPLAY=$display _tarvik_wine_env_start_process "$folder" openbox --sm-disable
    _tarvik_wine_env_wait_for 100 env DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK ||
        { _tarvik_wine_env_fail "openbox did not start"; echo "$folder"; return 1; }

    local pulse_server=""
    if [[ $audio == pulse ]]; then
        cat >"$folder/fake-microphones.pa" <<'EOF'
.fail
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=spk sink_properties=device.description=FakeSpeaker
load-module module-null-source source_name=mic1 description=FakeMic1
load-module module-null-source source_name=mic2 description=FakeMic2
set-default-source mic1
set-default-sink spk
EOF
        HOME="$folder/home" XDG_RUNTIME_DIR="$folder/run" XDG_CONFIG_HOME="$folder/config" \
            _tarvik_wine_env_start_process "$folder" pulseaudio -n -F "$folder/fake-microphones.pa" \
            --daemonize=no --exit-idle-time=-1 --disallow-exit
        pulse_server="unix:$folder/run/pulse/native"
        _tarvik_wine_env_wait_for 100 env PULSE_SERVER="$pulse_server" pactl info ||
            { _tarvik_wine_env_fail "pulseaudio did not start"; echo "$folder"; return 1; }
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
    } >"$folder/variables"

    (
        # shellcheck disable=SC1091
        source "$folder/variables"
        wineserver -p </dev/null >>"$folder/logs" 2>&1
        wineboot -i </dev/null >/dev/null 2>&1
        /usr/lib/wine/wine64 regedit /S "$folder/session.reg" </dev/null >/dev/null 2>&1
    ) || { _tarvik_wine_env_fail "the Wine prefix could not be made"; echo "$folder"; return 1; }
    echo "$folder"
}

_tarvik_wine_env_stop() {
    local folder=$1
    [[ -n $folder && -f $folder/pids ]] || { _tarvik_wine_env_fail "no session at '$folder'"; return 1; }
    # The wineserver keeps its socket in /tmp/wine-*/server-<device>-<inode of the prefix>: note the name
    # while the prefix still exists, so that the folder goes with the session.
    local server_dir=""
    [[ -d $folder/prefix ]] && server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$folder/prefix"))
    WINEPREFIX="$folder/prefix" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$folder/prefix" timeout 30 wineserver -w >/dev/null 2>&1
    local pid
    for pid in $(tac "$folder/pids"); do
        kill "$pid" 2>/dev/null
        # kill -0 succeeds on a zombie; the process is gone once /proc has no live entry for it.
        _tarvik_wine_env_wait_for 50 _tarvik_wine_env_gone "$pid" || kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$folder"
    if [[ -n $server_dir ]]; then
        local socket_dir
        for socket_dir in /tmp/wine-*/"$server_dir"; do
            [[ -d $socket_dir ]] && rm -rf "$(dirname "$socket_dir")"
        done
    fi
}

_tarvik_wine_env_gone() {
    [[ ! -e /proc/$1/stat ]] || [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == Z ]]
}

_tarvik_wine_env_sourced_start() {
    local folder
    folder=$(_tarvik_wine_env_start "$@" | tail -n 1)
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
            local folder
            folder=$(_tarvik_wine_env_start "$@" | tail -n 1)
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
