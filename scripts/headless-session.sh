#!/usr/bin/env bash
# A private, headless desktop session: an X server, a window manager and a sound server with three fake
# microphones, all reachable only through DIR, so that runs side by side never meet.
#
#   headless-session.sh start DIR   brings the session up, writes DIR/env (source it) and DIR/pids
#   headless-session.sh stop DIR    ends exactly the processes in DIR/pids, newest first, and waits for them
#   headless-session.sh restart-sound DIR
#                                   ends the sound server and starts a fresh one on the same socket, as after
#                                   a crash or an update of the sound system
#
# The fake microphones: mic1 (a null source, the default), mic2 (a remap of a sink's monitor), mic3 (a virtual
# source on mic1); the speaker sink "spk" has the only monitor that is not a microphone's feed.
set -euo pipefail

readonly READY_TIMEOUT_S=10

usage() {
    echo "usage: $0 start|stop DIR" >&2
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

write_fake_microphones() {
    cat >"$1" <<'PA'
.fail
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=spk sink_properties=device.description=FakeSpeaker
load-module module-null-source source_name=mic1 description=FakeMic1
load-module module-null-sink sink_name=mic2feed sink_properties=device.description=Mic2Feed
load-module module-remap-source master=mic2feed.monitor source_name=mic2 source_properties=device.description=FakeMic2
load-module module-virtual-source source_name=mic3 master=mic1 source_properties=device.description=FakeMic3
set-default-source mic1
set-default-sink spk
PA
}

display_known() {
    local number
    read -r number 2>/dev/null <"$DIR/display" && [[ $number =~ ^[0-9]+$ ]]
}
window_manager_ready() { DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
sound_ready() { PULSE_SERVER=$pulse_server pactl info; }

pulse_server=

# Leaves the server's PID in $!.
start_sound_server() {
    pulse_server="unix:$DIR/run/pulse/native"
    XDG_RUNTIME_DIR=$DIR/run XDG_CONFIG_HOME=$DIR/config HOME=$DIR/home \
        pulseaudio -n -F "$DIR/fake-microphones.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        </dev/null >>"$DIR/logs/pulseaudio.log" 2>&1 &
    record_pid "$!" pulseaudio
}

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

    # The sound server needs no display: it starts alongside the X server.
    write_fake_microphones "$DIR/fake-microphones.pa"
    start_sound_server
    local pulse_pid=$!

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

    wait_until "pulseaudio" "$pulse_pid" sound_ready
    wait_until "openbox" "$wm_pid" window_manager_ready

    {
        printf 'export DISPLAY=%q\n' "$display"
        printf 'export PULSE_SERVER=%q\n' "$pulse_server"
        printf 'export XDG_RUNTIME_DIR=%q\n' "$DIR/run"
        printf 'export XDG_CONFIG_HOME=%q\n' "$DIR/config"
        printf 'export HOME=%q\n' "$DIR/home"
        # Nothing of the outer desktop may leak in: its session id, its Wayland or D-Bus, a Qt platform.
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
    local pid name kept=
    [[ -f $DIR/pids ]] || { echo "headless-session: no session in $DIR" >&2; exit 1; }
    while read -r pid name; do
        if [[ $name == pulseaudio ]]; then
            end_process "$pid" "$name"
        else
            kept+="$pid $name"$'\n'
        fi
    done <"$DIR/pids"
    printf '%s' "$kept" >"$DIR/pids"
    start_sound_server
    wait_until "pulseaudio" "$!" sound_ready
}

[[ $# -eq 2 ]] || usage
DIR=$(realpath -m "$2")
case $1 in
    start) start ;;
    stop) stop ;;
    restart-sound) restart_sound ;;
    *) usage ;;
esac
