#!/usr/bin/env bash
# A private, headless desktop session: an X server, a window manager, a notification area (an XEmbed tray
# at the screen's top right) and a sound server with three fake microphones, all reachable only through DIR, so that runs side by side never meet.
#
#   headless-session.sh start DIR   brings the session up, writes DIR/env (source it) and DIR/pids
#   headless-session.sh stop DIR    ends exactly the processes in DIR/pids, newest first, and waits for them
#                                   (each only while its PID and start time still name it)
#   headless-session.sh restart-sound DIR
#                                   ends the sound server and starts a fresh one on the same socket, as after
#                                   a crash or an update of the sound system; its sources come back open
#   headless-session.sh add-microphone DIR NAME
#                                   plugs in one more fake microphone, as the session's sound server makes them
#
# The sound server, chosen at start and kept by restart-sound:
#   TARVIK_SOUND_SERVER=pulseaudio  (the default) PulseAudio on its own
#   TARVIK_SOUND_SERVER=pipewire    PipeWire, WirePlumber and pipewire-pulse on a private D-Bus session bus
# Both serve the PulseAudio protocol on DIR/run/pulse/native (PULSE_SERVER in DIR/env).
#
# TARVIK_SESSION_BUS=yes gives the session's programs a private session bus (DBUS_SESSION_BUS_ADDRESS in
# DIR/env; with PipeWire, the one it runs on), as a desktop gives its programs one; otherwise they have none.
#
# The fake microphones: mic1 (the default source), mic2 and mic3; the speaker sink "spk" (the default sink)
# and the sink "mic2feed" have the only monitors. TARVIK_SESSION_MICROPHONES=none leaves the microphones out:
# then the only source is spk.monitor, which is the default source, as on a machine before its microphones
# show up. TARVIK_SESSION_TRAY=none starts no notification area, as on a desktop without a tray host.
#
# The session belongs to the process that started it (this script's parent; TARVIK_SESSION_OWNER=PID names
# another, e.g. when a wrapper such as `timeout` runs this script): once the owner is gone, however it ended,
# a watchdog stops the session. A test may add its own processes to DIR/pids (see scripts/lib/session.sh's
# session_record) so that they end with the session.
set -euo pipefail

readonly READY_TIMEOUT_S=10
readonly MICROPHONES=(mic1 mic2 mic3)

usage() {
    echo "usage: $0 start|stop|restart-sound DIR, or $0 add-microphone DIR NAME" >&2
    exit 2
}

# shellcheck source=scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"

record_pid() { session_record "$DIR/pids" "$1" "$2"; }

wait_until() {
    local what=$1 pid=$2
    shift 2
    session_wait_until "$what" "$pid" "$DIR/logs/${what,,}.log" "$READY_TIMEOUT_S" "$@"
}

window_manager_ready() { DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# The tray is ready once it owns the system tray selection; no command-line tool asks for a selection's owner,
# so Xlib is asked through Python's ctypes.
tray_ready() {
    DISPLAY=$display python3 - <<'PY'
import ctypes, sys
xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XGetSelectionOwner.restype = ctypes.c_ulong
xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit(1)
owner = xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0))
xlib.XCloseDisplay(display)
sys.exit(0 if owner else 1)
PY
}

# The sound server's choice, written at start, so that restart-sound and add-microphone find it again.
sound_server=
with_microphones=
pulse_server=

choose_sound() {
    sound_server=${TARVIK_SOUND_SERVER:-pulseaudio}
    case $sound_server in
        pulseaudio | pipewire) ;;
        *) echo "headless-session: TARVIK_SOUND_SERVER must be pulseaudio or pipewire" >&2; exit 2 ;;
    esac
    case ${TARVIK_SESSION_MICROPHONES:-} in
        '') with_microphones=yes ;;
        none) with_microphones=no ;;
        *) echo "headless-session: TARVIK_SESSION_MICROPHONES must be empty or none" >&2; exit 2 ;;
    esac
    echo "$sound_server $with_microphones" >"$DIR/sound"
    pulse_server="unix:$DIR/run/pulse/native"
}

load_sound_choice() {
    read -r sound_server with_microphones 2>/dev/null <"$DIR/sound" || {
        echo "headless-session: no session in $DIR" >&2
        exit 1
    }
    pulse_server="unix:$DIR/run/pulse/native"
}

pactl_here() { PULSE_SERVER=$pulse_server LC_ALL=C pactl "$@"; }
server_info_line() { pactl_here info 2>/dev/null | sed -n "s/^$1: //p"; }
default_source_is() { [[ $(server_info_line 'Default Source') == "$1" ]]; }
sound_ready() {
    if [[ $with_microphones == yes ]]; then default_source_is mic1; else default_source_is spk.monitor; fi
}

# --- PulseAudio: one process, its setup in a .pa file.

launch_pulseaudio() {
    session_write_pulseaudio_setup "$DIR/fake-microphones.pa" "$with_microphones"
    session_launch_pulseaudio "$DIR/pids" "$DIR" "$DIR/fake-microphones.pa" "$DIR/logs/pulseaudio.log"
    sound_pid=$session_sound_pid
}

finish_pulseaudio() { wait_until "pulseaudio" "$sound_pid" sound_ready; }

# --- PipeWire: the graph (pipewire), its session manager (wireplumber) and the PulseAudio-protocol server
# (pipewire-pulse), with a private D-Bus session bus that lives as long as the session.

bus_address() { echo "unix:path=$DIR/run/bus"; }

launch_session_bus() {
    session_launch_bus "$DIR/run/bus" "$DIR/bus.conf" "$DIR/bus-address" "$DIR/logs/dbus-daemon.log"
    record_pid "$session_bus_pid" dbus-daemon
    bus_pid=$session_bus_pid
}
bus_ready() { [[ -s $DIR/bus-address ]]; }

# WirePlumber of a test session drives no hardware: the sound cards, cameras and Bluetooth devices belong to
# the desktop this may run on, and a private session bus cannot ask that desktop to release them.
write_wireplumber_config() {
    mkdir -p "$DIR/config/wireplumber/main.lua.d" "$DIR/config/wireplumber/bluetooth.lua.d"
    cat >"$DIR/config/wireplumber/main.lua.d/51-headless-session.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
    echo 'bluez_monitor.enabled = false' >"$DIR/config/wireplumber/bluetooth.lua.d/51-headless-session.lua"
}

# Every PipeWire process gets the session's folders only. The state folder is new for every server: WirePlumber
# restores a source's mute by its name, and a restored mute would hide whether Tarvik set it.
# Run in the background only: it replaces the shell it runs in, so that $! is the program's PID.
exec_pipewire_program() {
    exec env -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR -u PULSE_SERVER -u PULSE_RUNTIME_PATH \
        -u DISPLAY -u WAYLAND_DISPLAY \
        XDG_RUNTIME_DIR="$DIR/run" XDG_CONFIG_HOME="$DIR/config" XDG_STATE_HOME="$DIR/state" \
        XDG_DATA_HOME="$DIR/data" HOME="$DIR/home" DBUS_SESSION_BUS_ADDRESS="$(bus_address)" "$@"
}

launch_pipewire() {
    rm -rf "$DIR/state"
    mkdir -p "$DIR/state" "$DIR/data"
    write_wireplumber_config
    exec_pipewire_program pipewire </dev/null >>"$DIR/logs/pipewire.log" 2>&1 &
    record_pid "$!" pipewire
    sound_pid=$!
}

# Listening, not only bound: /proc/net/unix flags 00010000 mark a listening socket.
pipewire_listening() { grep -q " 00010000 .* $DIR/run/pipewire-0\$" /proc/net/unix; }
# Until WirePlumber runs, pipewire-pulse answers, but has no default devices and cannot set them.
session_manager_ready() { [[ $(server_info_line 'Default Sink') != @DEFAULT_SINK@ ]]; }

load_pipewire_microphones() {
    pactl_here load-module module-null-sink sink_name=spk >/dev/null
    if [[ $with_microphones == yes ]]; then
        pactl_here load-module module-null-sink sink_name=mic2feed >/dev/null
        local mic
        for mic in "${MICROPHONES[@]}"; do add_microphone "$mic"; done
        pactl_here set-default-source mic1
    fi
    pactl_here set-default-sink spk
}

finish_pipewire() {
    wait_until "pipewire" "$sound_pid" pipewire_listening
    exec_pipewire_program wireplumber </dev/null >>"$DIR/logs/wireplumber.log" 2>&1 &
    record_pid "$!" wireplumber
    local manager_pid=$!
    exec_pipewire_program pipewire-pulse </dev/null >>"$DIR/logs/pipewire-pulse.log" 2>&1 &
    record_pid "$!" pipewire-pulse
    local pulse_pid=$!
    wait_until "pipewire-pulse" "$pulse_pid" pactl_here info
    wait_until "wireplumber" "$manager_pid" session_manager_ready
    load_pipewire_microphones
    wait_until "wireplumber" "$manager_pid" sound_ready
}

# --- Either server

# Starts what can start while the X server comes up; finish_sound_server then waits until the server has its
# microphones and default source.
launch_sound_server() {
    if [[ $sound_server == pipewire ]]; then launch_pipewire; else launch_pulseaudio; fi
}
finish_sound_server() {
    if [[ $sound_server == pipewire ]]; then finish_pipewire; else finish_pulseaudio; fi
}

add_microphone() {
    if [[ $sound_server == pipewire ]]; then
        # module-null-source does not exist there; a null sink of this class is a source and has no monitor.
        pactl_here load-module module-null-sink media.class=Audio/Source/Virtual sink_name="$1" \
            channel_map=front-left,front-right >/dev/null
    else
        pactl_here load-module module-null-source source_name="$1" description="$1" >/dev/null
    fi
}

is_sound_process() { [[ $1 == pulseaudio || $1 == pipewire || $1 == wireplumber || $1 == pipewire-pulse ]]; }

start() {
    if [[ -e $DIR/pids ]]; then
        echo "headless-session: $DIR/pids exists; stop that session first" >&2
        exit 1
    fi
    mkdir -p "$DIR"/{run,config,home,logs}
    chmod 700 "$DIR/run"
    : >"$DIR/pids"
    : >"$DIR/display"
    # Whatever fails from here on, nothing that was started outlives the script; whatever ends the owner
    # later, nothing outlives the owner.
    trap 'stop' EXIT
    session_start_watchdog "$DIR" "${TARVIK_SESSION_OWNER:-$PPID}" "$DIR/logs/watchdog.log" \
        "$(realpath "${BASH_SOURCE[0]}")" stop "$DIR"

    choose_sound
    case ${TARVIK_SESSION_BUS:-} in
        '' | no | yes) ;;
        *) echo "headless-session: TARVIK_SESSION_BUS must be yes or no" >&2; exit 2 ;;
    esac
    if [[ $sound_server == pipewire || ${TARVIK_SESSION_BUS:-} == yes ]]; then
        launch_session_bus
        wait_until "dbus-daemon" "$bus_pid" bus_ready
    fi
    # The sound server needs no display: it starts alongside the X server.
    launch_sound_server

    session_start_xvfb "$DIR/pids" "$DIR" 1280x800x24 "$DIR/logs/xvfb.log" "$READY_TIMEOUT_S"
    display=$session_display

    DISPLAY=$display openbox --sm-disable </dev/null >"$DIR/logs/openbox.log" 2>&1 &
    local wm_pid=$!
    record_pid "$wm_pid" openbox

    finish_sound_server
    wait_until "openbox" "$wm_pid" window_manager_ready

    case ${TARVIK_SESSION_TRAY:-} in
        '') launch_tray ;;
        none) ;;
        *) echo "headless-session: TARVIK_SESSION_TRAY must be empty or none" >&2; exit 2 ;;
    esac

    {
        printf 'export DISPLAY=%q\n' "$display"
        printf 'export PULSE_SERVER=%q\n' "$pulse_server"
        printf 'export TARVIK_SOUND_SERVER=%q\n' "$sound_server"
        printf 'export XDG_RUNTIME_DIR=%q\n' "$DIR/run"
        printf 'export XDG_CONFIG_HOME=%q\n' "$DIR/config"
        printf 'export HOME=%q\n' "$DIR/home"
        # Nothing of the outer desktop may leak in: its session id, its Wayland or D-Bus, a Qt platform. The
        # session's own bus belongs to the sound server, unless the session's programs were to have it.
        echo 'unset XDG_SESSION_ID WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM'
        # Without an address libdbus would take DIR/run/bus (the sound server's) by itself, or start a bus
        # through the X display that nobody recorded: a socket that does not exist means none.
        if [[ ${TARVIK_SESSION_BUS:-} == yes ]]; then
            printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$(bus_address)"
        else
            printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "unix:path=$DIR/run/no-session-bus"
        fi
    } >"$DIR/env"
    trap - EXIT
}

# After the window manager, which docks it at the top edge.
launch_tray() {
    DISPLAY=$display trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --transparent false </dev/null >"$DIR/logs/trayer.log" 2>&1 &
    local tray_pid=$!
    record_pid "$tray_pid" trayer
    wait_until "trayer" "$tray_pid" tray_ready
}

stop() {
    session_end_watchdog "$DIR"
    [[ -f $DIR/pids ]] || return 0
    session_end_recorded "$DIR/pids"
    rm -f "$DIR/pids"
}

restart_sound() {
    local pid start name kept
    [[ -f $DIR/pids ]] || { echo "headless-session: no session in $DIR" >&2; exit 1; }
    load_sound_choice
    # Newest first, as a session manager stops them: the protocol server, the session manager, the graph.
    while read -r pid start name; do
        if is_sound_process "$name"; then session_end "$pid" "$start"; fi
    done < <(tac "$DIR/pids")
    kept=$(while read -r pid start name; do is_sound_process "$name" || echo "$pid $start $name"; done <"$DIR/pids")
    printf '%s' "${kept:+$kept$'\n'}" >"$DIR/pids"
    launch_sound_server
    finish_sound_server
}

[[ $# -ge 2 ]] || usage
DIR=$(realpath -m "$2")
case $1 in
    start) [[ $# -eq 2 ]] || usage; start ;;
    stop) [[ $# -eq 2 ]] || usage; stop ;;
    restart-sound) [[ $# -eq 2 ]] || usage; restart_sound ;;
    add-microphone)
        [[ $# -eq 3 ]] || usage
        load_sound_choice
        add_microphone "$3"
        ;;
    *) usage ;;
esac
