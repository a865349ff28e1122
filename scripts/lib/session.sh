# shellcheck shell=bash
# What the private test sessions share (scripts/headless-session.sh for Linux, scripts/wine-test-env.sh for
# Wine): an X server that never resets, the fake microphones of a private PulseAudio server, and processes
# recorded by PID and start time, so that a session ends exactly what it started and nothing else. Sourced,
# not run; every name starts with session_.
#
# A record file holds one line per process, oldest first: "PID START_TIME NAME". The start time (field 22 of
# /proc/PID/stat, in clock ticks since boot) tells our process from a later one that got the same PID.

session_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# What the functions below hand back to the caller.
# shellcheck disable=SC2034
session_display='' session_sound_pid='' session_bus_pid='' session_stat=()

# Deadlines in microseconds since the epoch, without a process per poll (whatever the locale's decimal point).
session_now_us() { echo $((10#${EPOCHREALTIME//[!0-9]/})); }
session_before() { ((10#${EPOCHREALTIME//[!0-9]/} < $1)); }

# Fills session_stat with the fields of /proc/PID/stat from the third (the state) on. The second field is the
# program's name in parentheses, which may itself hold spaces, parentheses and even line breaks: the fields
# that follow start after the last ") ".
session_read_stat() {
    local line=''
    IFS= read -r -d '' line 2>/dev/null <"/proc/$1/stat" || [[ -n $line ]] || return 1
    read -r -d '' -a session_stat <<<"${line##*) }" || true
    ((${#session_stat[@]} >= 20))
}

session_start_time() {
    session_read_stat "$1" || return 1
    echo "${session_stat[19]}"
}

# True while PID runs and, given START_TIME, is still the process that started then. A zombie counts as gone:
# when its parent has ended, nobody may ever reap it.
session_alive() {
    local pid=$1 start=${2:-}
    session_read_stat "$pid" || return 1
    [[ ${session_stat[0]} != [ZX] ]] || return 1
    [[ -z $start || ${session_stat[19]} == "$start" ]]
}

# Appends PID to the record FILE under NAME (for the logs and the reader; the start time identifies it).
session_record() {
    local file=$1 pid=$2 name=$3 start
    start=$(session_start_time "$pid") || start=gone
    echo "$pid $start $name" >>"$file"
}

# Polls until PID (with START_TIME) is gone, for at most TIMEOUT_US microseconds.
session_await_end() {
    local pid=$1 start=$2 deadline=$(($(session_now_us) + $3))
    while session_alive "$pid" "$start"; do
        session_before "$deadline" || return 1
        sleep 0.01
    done
}

# Ends one process, only if its PID still names it (given START_TIME; empty for a child of the caller, whose
# PID cannot be taken over before it is reaped): TERM, then KILL after GRACE_US microseconds (5 s).
session_end() {
    local pid=$1 start=${2:-} grace_us=${3:-5000000}
    if session_alive "$pid" "$start"; then
        kill -TERM "$pid" 2>/dev/null || true
        if ! session_await_end "$pid" "$start" "$grace_us"; then
            kill -KILL "$pid" 2>/dev/null || true
            session_await_end "$pid" "$start" 5000000 ||
                echo "session: process $pid did not end even after SIGKILL" >&2
        fi
    fi
    # Reaps it when it is our child; fails quietly when it is not.
    wait "$pid" 2>/dev/null || true
}

# Ends every process in the record FILE, newest first: a client goes before the server it talks to. A line
# without a start time names nothing it could verify, and is left alone.
session_end_recorded() {
    local file=$1 pid start name
    [[ -f $file ]] || return 0
    while read -r pid start name; do
        if [[ $pid =~ ^[0-9]+$ && $start =~ ^[0-9]+$ ]]; then session_end "$pid" "$start"; fi
    done < <(tac "$file")
}

# Polls until the command succeeds: fails with a message when PID (the process it waits for) ends meanwhile,
# with the last lines of LOG, or after TIMEOUT_S seconds.
session_wait_until() {
    local what=$1 pid=$2 log=$3 timeout_s=$4
    shift 4
    local deadline=$(($(session_now_us) + timeout_s * 1000000))
    until "$@" >/dev/null 2>&1; do
        if ! session_alive "$pid"; then
            echo "session: $what ended during start:" >&2
            tail -n 20 "$log" >&2 || true
            return 1
        fi
        if ! session_before "$deadline"; then
            echo "session: $what not ready after ${timeout_s}s" >&2
            return 1
        fi
        sleep 0.01
    done
}

# --- The microphones' mute state, as the sound server (PULSE_SERVER) tells it

# "NAME yes|no" for every source, one a line. One pactl and no other process: on a loaded machine every
# process a poll starts adds to what it measures.
session_source_mutes() {
    local line name='' listing
    listing=$(LC_ALL=C pactl list sources 2>/dev/null) || return 1
    while read -r line; do
        case $line in
            Name:*) name=${line#Name: } ;;
            Mute:*) echo "$name ${line#Mute: }" ;;
        esac
    done <<<"$listing"
}

# The state of the source NAME: "yes" (muted), "no", or nothing when there is no such source.
session_mute_of() {
    local line
    while read -r line; do
        if [[ $line == "$1 "* ]]; then
            echo "${line##* }"
            return 0
        fi
    done < <(session_source_mutes)
}

# True when every source named after STATE ("yes" or "no") has that state.
session_sources_are() {
    local state=$1 mutes source
    shift
    mutes=$'\n'$(session_source_mutes)$'\n' || return 1
    for source in "$@"; do [[ $mutes == *$'\n'"$source $state"$'\n'* ]] || return 1; done
}

# --- The X server

session_display_known() {
    local number
    read -r number 2>/dev/null <"$1" && [[ $number =~ ^[0-9]+$ ]]
}

# Starts Xvfb with a screen of SIZE (WxHxDEPTH), records it in RECORD and sets session_display once it accepts
# clients. -displayfd: the server picks a free display and writes its number once it accepts clients.
# -noreset: by default the server resets whenever its last client leaves and drops the connections that
# arrive meanwhile; a probe or a short-lived xdotool would then make the next client fail at random. Without
# GLX it starts in half the time; nothing here draws with OpenGL.
session_start_xvfb() {
    local record=$1 folder=$2 size=$3 log=$4 timeout_s=$5
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset -extension GLX </dev/null \
        3>"$folder/display" >>"$log" 2>&1 &
    local pid=$!
    session_record "$record" "$pid" Xvfb
    session_wait_until Xvfb "$pid" "$log" "$timeout_s" session_display_known "$folder/display" || return 1
    # shellcheck disable=SC2034
    session_display=:$(<"$folder/display")
}

# --- The fake microphones on PulseAudio

# Writes the server's setup to FILE: with microphones "yes", mic1 (the default source), mic2 and mic3; the
# speaker sink "spk" (the default sink) and the sink "mic2feed" have the only monitors. With "no", the only
# source is spk.monitor, as on a machine before its microphones show up.
session_write_pulseaudio_setup() {
    local file=$1 with_microphones=$2
    {
        # A bad line aborts the start instead of being skipped.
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
    } >"$file"
}

# Starts PulseAudio with the setup in PA_FILE, reachable only at FOLDER/run/pulse/native (mode 0700), with
# FOLDER's config and home, and records it; session_sound_pid is its PID. -n: no default setup, and without a
# private home the server would keep mute states across sessions.
session_launch_pulseaudio() {
    local record=$1 folder=$2 pa_file=$3 log=$4
    XDG_RUNTIME_DIR=$folder/run XDG_CONFIG_HOME=$folder/config HOME=$folder/home \
        pulseaudio -n -F "$pa_file" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        </dev/null >>"$log" 2>&1 &
    # shellcheck disable=SC2034
    session_sound_pid=$!
    session_record "$record" "$session_sound_pid" pulseaudio
}

# Starts a private D-Bus session bus at the socket SOCKET, with its configuration in CONF, the address it
# prints once it accepts connections in ADDRESS_FILE and its output in LOG; session_bus_pid is its PID, and
# recording it is the caller's. It activates no services: whatever a bus would start on demand (a portal's
# permission store that WirePlumber asks for) would be nobody's recorded child. Ready once ADDRESS_FILE is not
# empty.
session_launch_bus() {
    local socket=$1 conf=$2 address_file=$3 log=$4
    cat >"$conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
    : >"$address_file"
    dbus-daemon --config-file="$conf" --nofork --print-address=3 </dev/null 3>"$address_file" >"$log" 2>&1 &
    # shellcheck disable=SC2034
    session_bus_pid=$!
}

# --- The watchdog: a session ends with the process that owns it

# Starts a watchdog that runs STOP_COMMAND... once OWNER (a PID) is gone, however it ended (SIGKILL and
# ctest's time-out included), and records it in FOLDER/watchdog; session_end_watchdog ends it on a normal
# stop. It runs in a session of its own: a Ctrl-C or a kill of the owner's process group leaves it running to
# clean up.
session_start_watchdog() {
    local folder=$1 owner=$2 log=$3
    shift 3
    local owner_start
    owner_start=$(session_start_time "$owner") || {
        echo "session: the owner $owner is not running" >&2
        return 1
    }
    # Started from a subshell, so that no shell with job control reports it as its job.
    (setsid "$session_lib_dir/session-watchdog.sh" "$folder" "$owner" "$owner_start" "$@" </dev/null >>"$log" 2>&1 &)
    local deadline=$(($(session_now_us) + 5000000))
    until [[ -s $folder/watchdog ]]; do
        session_before "$deadline" || { echo "session: the watchdog did not start" >&2; return 1; }
        sleep 0.01
    done
}

session_end_watchdog() {
    local folder=$1 pid start
    read -r pid start 2>/dev/null <"$folder/watchdog" || return 0
    rm -f "$folder/watchdog"
    session_end "$pid" "$start"
}
