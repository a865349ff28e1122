#!/usr/bin/env bash
# A private, headless desktop session: an X server, a window manager, a notification area (an XEmbed tray
# at the screen's top right) and a sound server with three fake microphones, all reachable only through DIR, so that runs side by side never meet.
#
#   headless-session.sh start DIR   brings the session up, writes DIR/env (source it) and DIR/pids
#   headless-session.sh stop DIR    ends exactly the processes in DIR/pids, newest first, and waits for them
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
# The fake microphones: mic1 (the default source), mic2 and mic3; the speaker sink "spk" (the default sink)
# and the sink "mic2feed" have the only monitors. TARVIK_SESSION_MICROPHONES=none leaves the microphones out:
# then the only source is spk.monitor, which is the default source, as on a machine before its microphones
# show up.
set -euo pipefail

readonly READY_TIMEOUT_S=10
readonly MICROPHONES=(mic1 mic2 mic3)

usage() {
    echo "usage: $0 start|stop|restart-sound DIR, or $0 add-microphone DIR NAME" >&2
    exit 2
}

# Deadlines in microseconds since the epoch, without a process per poll (whatever the locale's decimal point).
now_us() { echo $((10#${EPOCHREALTIME//[!0-9]/})); }
before() { ((10#${EPOCHREALTIME//[!0-9]/} < $1)); }

# A process counts as gone once it is a zombie: nobody may reap it when the session was started by a
# script that has since ended.
is_alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
}

record_pid() { echo "$1 $2" >>"$DIR/pids"; }

wait_until() {
    local what=$1 pid=$2
    shift 2
    local deadline=$(($(now_us) + READY_TIMEOUT_S * 1000000))
    until "$@" >/dev/null 2>&1; do
        if ! is_alive "$pid"; then
            echo "headless-session: $what ended during start:" >&2
            tail -n 20 "$DIR/logs/${what,,}.log" >&2 || true
            return 1
        fi
        if ! before "$deadline"; then
            echo "headless-session: $what not ready after ${READY_TIMEOUT_S}s" >&2
            return 1
        fi
        sleep 0.01
    done
}

display_known() {
    local number
    read -r number 2>/dev/null <"$DIR/display" && [[ $number =~ ^[0-9]+$ ]]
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

write_pulseaudio_setup() {
    {
        echo '.fail'
        echo 'load-module module-native-protocol-unix auth-anonymous=1'
        echo 'load-module module-null-sink sink_name=spk sink_properties=device.description=FakeSpeaker'
        if [[ $with_microphones == yes ]]; then
            cat <<'PA'
load-module module-null-source source_name=mic1 description=FakeMic1
load-module module-null-sink sink_name=mic2feed sink_properties=device.description=Mic2Feed
load-module module-remap-source master=mic2feed.monitor source_name=mic2 source_properties=device.description=FakeMic2
load-module module-virtual-source source_name=mic3 master=mic1 source_properties=device.description=FakeMic3
set-default-source mic1
PA
        fi
        echo 'set-default-sink spk'
    } >"$DIR/fake-microphones.pa"
}

launch_pulseaudio() {
    write_pulseaudio_setup
    XDG_RUNTIME_DIR=$DIR/run XDG_CONFIG_HOME=$DIR/config HOME=$DIR/home \
        pulseaudio -n -F "$DIR/fake-microphones.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        </dev/null >>"$DIR/logs/pulseaudio.log" 2>&1 &
    record_pid "$!" pulseaudio
    sound_pid=$!
}

finish_pulseaudio() { wait_until "pulseaudio" "$sound_pid" sound_ready; }

# --- PipeWire: the graph (pipewire), its session manager (wireplumber) and the PulseAudio-protocol server
# (pipewire-pulse), with a private D-Bus session bus that lives as long as the session.

bus_address() { echo "unix:path=$DIR/run/bus"; }

# A session bus that activates no services: whatever would be started on demand (a portal's permission store
# that WirePlumber asks for) would be nobody's recorded child.
launch_session_bus() {
    cat >"$DIR/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$(bus_address)</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
    : >"$DIR/bus-address"
    # The address is printed once the bus accepts connections.
    dbus-daemon --config-file="$DIR/bus.conf" --nofork --print-address=3 </dev/null \
        3>"$DIR/bus-address" >"$DIR/logs/dbus-daemon.log" 2>&1 &
    record_pid "$!" dbus-daemon
    bus_pid=$!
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
    # Whatever fails from here on, nothing that was started outlives the script.
    trap 'stop' EXIT

    choose_sound
    if [[ $sound_server == pipewire ]]; then
        launch_session_bus
        wait_until "dbus-daemon" "$bus_pid" bus_ready
    fi
    # The sound server needs no display: it starts alongside the X server.
    launch_sound_server

    # -displayfd: the server picks a free display and writes its number once it accepts clients.
    # -noreset: by default the server resets whenever its last client leaves, and drops the connections that
    # arrive meanwhile; a probe or a short-lived xdotool would then make the next client fail at random.
    # Without GLX it starts in half the time; the widgets draw without OpenGL.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset -extension GLX </dev/null \
        3>"$DIR/display" >"$DIR/logs/xvfb.log" 2>&1 &
    local x_pid=$!
    record_pid "$x_pid" Xvfb
    wait_until "Xvfb" "$x_pid" display_known
    display=:$(cat "$DIR/display")

    DISPLAY=$display openbox --sm-disable </dev/null >"$DIR/logs/openbox.log" 2>&1 &
    local wm_pid=$!
    record_pid "$wm_pid" openbox

    finish_sound_server
    wait_until "openbox" "$wm_pid" window_manager_ready

    # After the window manager, which docks it at the top edge.
    DISPLAY=$display trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --transparent false </dev/null >"$DIR/logs/trayer.log" 2>&1 &
    local tray_pid=$!
    record_pid "$tray_pid" trayer
    wait_until "trayer" "$tray_pid" tray_ready

    {
        printf 'export DISPLAY=%q\n' "$display"
        printf 'export PULSE_SERVER=%q\n' "$pulse_server"
        printf 'export TARVIK_SOUND_SERVER=%q\n' "$sound_server"
        printf 'export XDG_RUNTIME_DIR=%q\n' "$DIR/run"
        printf 'export XDG_CONFIG_HOME=%q\n' "$DIR/config"
        printf 'export HOME=%q\n' "$DIR/home"
        # Nothing of the outer desktop may leak in: its session id, its Wayland or D-Bus, a Qt platform. The
        # session's own bus belongs to the sound server.
        echo 'unset XDG_SESSION_ID WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM'
    } >"$DIR/env"
    trap - EXIT
}

# Ends a process only if its PID still names the program that was started under it.
end_process() {
    local pid=$1 name=$2 comm
    read -r comm 2>/dev/null <"/proc/$pid/comm" || return 0
    [[ $comm == "$name"* ]] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    local deadline=$(($(now_us) + 5000000))
    while is_alive "$pid" && before "$deadline"; do sleep 0.01; done
    if is_alive "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        while is_alive "$pid"; do sleep 0.01; done
    fi
    wait "$pid" 2>/dev/null || true
}

stop() {
    [[ -f $DIR/pids ]] || return 0
    local pid name
    tac "$DIR/pids" | while read -r pid name; do
        end_process "$pid" "$name"
    done
    rm -f "$DIR/pids"
}

restart_sound() {
    local pid name kept
    [[ -f $DIR/pids ]] || { echo "headless-session: no session in $DIR" >&2; exit 1; }
    load_sound_choice
    # Newest first, as a session manager stops them: the protocol server, the session manager, the graph.
    while read -r pid name; do
        if is_sound_process "$name"; then end_process "$pid" "$name"; fi
    done < <(tac "$DIR/pids")
    kept=$(while read -r pid name; do is_sound_process "$name" || echo "$pid $name"; done <"$DIR/pids")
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
