#!/usr/bin/env bash
# Long fault-injection runs of the Linux program (build/linux/tarvik, built by the linux preset) in a private
# headless session. Not part of the test command: each run takes minutes. Their figures are kept in
# docs/RELIABILITY.md.
#
#   scripts/fault-runs.sh [SCENARIO...]     every scenario when none is named
#
# Scenarios:
#   sound-restarts     the sound server killed and restarted while the state toggles; every microphone must be
#                      in the target state within 500 ms of the server answering again
#   microphone-churn   microphones added and removed while toggling; each must be in the target state within
#                      100 ms of its arrival, and memory, threads and connections must not grow
#   killed-saves       the settings saved over and over and killed with SIGKILL at random moments; the file
#                      must always be complete (old or new) and no temporary files may pile up
#   hostile-home       a read-only home, a full disk, a directory or a FIFO at the settings path: the program
#                      starts, mutes, takes the defaults, never hangs; saves and crash-log entries fail quietly
#   x-server-gone      the X server killed under the running program: it must end by itself with a crash-log
#                      entry and a failure exit code
#
# Environment: TARVIK (the program), and the helpers SAVE_DRIVER and MUTE_WATCH (build them with
# `cmake --build --preset linux --target tarvik_settings_save_driver tarvik_source_mute_watch`),
# TARVIK_SOUND_SERVER (pulseaudio or pipewire, as for the session), and the sizes RESTARTS (20),
# MICROPHONES (200), KILLED_SAVES (1000), X_SERVER_KILLS (10).
#
# Every process started here is recorded and ended by its PID, newest first, whatever way the run ends.
set -euo pipefail
export LC_ALL=C # pactl's answers are read in English

REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
SESSION_SCRIPT=$REPO_ROOT/scripts/headless-session.sh
TARVIK=$(realpath "${TARVIK:-$REPO_ROOT/build/linux/tarvik}")
SAVE_DRIVER=${SAVE_DRIVER:-$REPO_ROOT/build/linux/tests/linux/tarvik_settings_save_driver}
MUTE_WATCH=${MUTE_WATCH:-$REPO_ROOT/build/linux/tests/linux/tarvik_source_mute_watch}
RESTARTS=${RESTARTS:-20}
MICROPHONES=${MICROPHONES:-200}
KILLED_SAVES=${KILLED_SAVES:-1000}
X_SERVER_KILLS=${X_SERVER_KILLS:-10}
SESSION_MICROPHONES=(mic1 mic2 mic3)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-faults-XXXXXX")
SESSION_DIR=
STARTED_PIDS=()
MOUNTS=()
FAILURES=0

now_ms() { echo $((10#${EPOCHREALTIME//[!0-9]/} / 1000)); }

# shellcheck source=scripts/lib/session.sh
source "$REPO_ROOT/scripts/lib/session.sh"

end_started() {
    local i
    for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do session_end "${STARTED_PIDS[i]}"; done
    STARTED_PIDS=()
}

stop_session() {
    end_started
    if [[ -n $SESSION_DIR ]]; then
        "$SESSION_SCRIPT" stop "$SESSION_DIR" || true
        SESSION_DIR=
    fi
}

clean_up() {
    stop_session
    local i
    for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount "${MOUNTS[i]}" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

# The script itself may run under nice (it should, on a shared machine); the program, the session and the
# watch of the microphones run at the priority a desktop gives them, so that the figures are the program's and
# not the scheduler's.
# An array, not a function: a command started in the background then keeps its PID through nice's exec.
NORMAL_PRIORITY=(nice -n "-$(nice)")

violation() {
    echo "  VIOLATION: $*"
    FAILURES=$((FAILURES + 1))
}

start_session() {
    SESSION_DIR=$WORK/session-$1
    "${NORMAL_PRIORITY[@]}" "$SESSION_SCRIPT" start "$SESSION_DIR"
    # shellcheck disable=SC1091
    source "$SESSION_DIR/env"
}

# Starts the program with HOME=$1 (the session's home when empty); its PID in TARVIK_PID, output in $2.
start_tarvik() {
    HOME=${1:-$HOME} "${NORMAL_PRIORITY[@]}" "$TARVIK" >"$2" 2>&1 &
    TARVIK_PID=$!
    STARTED_PIDS+=("$TARVIK_PID")
}

microphones_are() { session_sources_are "$1" "${SESSION_MICROPHONES[@]}"; }

# The times of the figures come from one long-lived client that prints the watched sources' states as they
# change (see tests/linux/source_mute_watch.cpp): a look through pactl costs a process start, hundreds of
# milliseconds on a loaded machine. Its lines: "MS connected", "MS disconnected", "MS NAME=yes|no|absent ...".
start_watch() {
    WATCH_LOG=$WORK/watch-$1.log
    shift
    "${NORMAL_PRIORITY[@]}" "$MUTE_WATCH" "$@" >"$WATCH_LOG" &
    STARTED_PIDS+=("$!")
}
watch_lines() { wc -l <"$WATCH_LOG"; }

# True when the state line (without its time) has every source in state $2.
all_in_state() {
    local rest=${1#* }
    rest=${rest//=$2/}
    [[ $rest != *=* ]]
}

# After line $1 of the watch log: a server answered ("connected"), then every watched source showed state $2.
# Leaves "CONNECTED_MS PRESENT_MS STATE_MS" in FOUND, PRESENT_MS when the last of the sources was there (on
# PipeWire the session makes its microphones only after the server answers).
reached_after_reconnect() {
    local line connected='' present=''
    local -a lines
    mapfile -t -s "$1" lines <"$WATCH_LOG"
    for line in "${lines[@]}"; do
        case $line in
            *' connected') connected=${line%% *} present='' ;;
            *' disconnected') connected='' ;;
            *) [[ -z $connected || -n $present || $line == *=absent* ]] || present=${line%% *}
            if [[ -n $connected ]] && all_in_state "$line" "$2"; then
                FOUND="$connected ${present:-${line%% *}} ${line%% *}"
                return 0
            fi ;;
        esac
    done
    return 1
}

# After line $1 of the watch log: source $2 appeared, then showed the state that the session's first
# microphone had at that moment, which is the state the program applies. Leaves "ARRIVED_MS MATCHED_MS
# ARRIVED_STATE" in FOUND; ARRIVED_STATE is "in-state" when it arrived in that state already.
arrived_in_state() {
    local line arrived='' arrived_state='' fields state reference
    local -a lines
    mapfile -t -s "$1" lines <"$WATCH_LOG"
    for line in "${lines[@]}"; do
        fields=" ${line#* } "
        [[ $fields == *" $2="* && $fields != *" $2=absent "* ]] || continue
        state=${fields#* "$2"=}
        state=${state%% *}
        reference=${fields#* "${SESSION_MICROPHONES[0]}"=}
        reference=${reference%% *}
        if [[ -z $arrived ]]; then
            arrived=${line%% *}
            if [[ $state == "$reference" ]]; then arrived_state=in-state; else arrived_state=to-set; fi
        fi
        if [[ $state == "$reference" ]]; then
            FOUND="$arrived ${line%% *} $arrived_state"
            return 0
        fi
    done
    return 1
}

# Polls a condition for up to $1 ms; true when it held in time.
within() {
    local deadline=$(($(now_ms) + $1))
    shift
    until "$@"; do
        (($(now_ms) < deadline)) || return 1
        sleep 0.005
    done
}

press() {
    xdotool keydown "$1"
    sleep 0.06
    xdotool keyup "$1"
}

mute_word() { if (($1)); then echo yes; else echo no; fi; }

# "min median max" of the numbers on standard input.
summary() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[1], v[int((NR + 1) / 2)], v[NR]; else print "- - -" }'; }

sound_server_pid() { awk '$3 == "pulseaudio" || $3 == "pipewire-pulse" { print $1 }' "$SESSION_DIR/pids" | tail -n 1; }

# --- The sound server restarted while the state toggles.

scenario_sound_restarts() {
    echo "== sound-restarts: $RESTARTS restarts of ${TARVIK_SOUND_SERVER:-pulseaudio}"
    start_session sound
    start_watch sound "${SESSION_MICROPHONES[@]}"
    start_tarvik "" "$WORK/sound-restarts.log"
    within 5000 microphones_are yes || violation "microphones not muted at start"
    local muted=1 i old_server restart_pid from latency back present in_state
    : >"$WORK/after-answer" && : >"$WORK/after-present"
    for ((i = 1; i <= RESTARTS; i++)); do
        old_server=$(sound_server_pid)
        from=$(watch_lines)
        "${NORMAL_PRIORITY[@]}" "$SESSION_SCRIPT" restart-sound "$SESSION_DIR" >/dev/null &
        restart_pid=$!
        STARTED_PIDS+=("$restart_pid")
        # The state changes while the server is away, on every other restart.
        while session_alive "$old_server"; do sleep 0.005; done
        if ((i % 2 == 0)); then
            press F1
            muted=$((!muted))
        fi
        if within 5000 reached_after_reconnect "$from" "$(mute_word "$muted")"; then
            read -r back present in_state <<<"$FOUND"
            latency=$((in_state - back))
            echo "$latency" >>"$WORK/after-answer"
            echo "$((in_state - present))" >>"$WORK/after-present"
            # Measured from the later of the two: a microphone the session has not made yet cannot be set.
            ((in_state - present <= 500)) || violation "restart $i: $((in_state - present)) ms after the server" \
                "answered with every microphone there"
        else
            violation "restart $i: microphones not $(mute_word "$muted") 5 s after the kill"
        fi
        wait "$restart_pid"
        STARTED_PIDS=("${STARTED_PIDS[@]:0:${#STARTED_PIDS[@]}-1}")
        # And the state toggles between restarts too.
        press F1
        muted=$((!muted))
        within 2000 microphones_are "$(mute_word "$muted")" || violation "restart $i: F1 not applied within 2 s"
    done
    session_alive "$TARVIK_PID" || violation "the program ended"
    echo "  each restart, ms: $(tr "\n" " " <"$WORK/after-answer")"
    echo "  the same, from when the server had every microphone: $(tr "\n" " " <"$WORK/after-present")"
    echo "  every microphone in the target state after the server answered again, ms (min median max):" \
        "$(summary <"$WORK/after-answer")"
    stop_session
}

# --- Microphones added and removed while toggling.

process_figures() {
    local pid=$1 rss threads fds sockets clients
    rss=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status")
    threads=$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 | wc -l)
    fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
    sockets=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 -lname 'socket:*' | wc -l)
    clients=$(pactl list clients | grep -c "application.process.id = \"$pid\"" || true)
    echo "VmRSS ${rss} kB, threads $threads, descriptors $fds, sockets $sockets, sound-server clients $clients"
}

# The session's microphones as the watch saw them last.
watched_microphones_are() {
    local last mic
    last=" $(tail -n 1 "$WATCH_LOG") "
    for mic in "${SESSION_MICROPHONES[@]}"; do [[ $last == *" $mic=$1 "* ]] || return 1; done
}

module_of_source() {
    pactl list short modules | awk -v name="$1" '$0 ~ "(source|sink)_name=" name "( |$)" { print $1 }'
}

scenario_microphone_churn() {
    echo "== microphone-churn: $MICROPHONES microphones added and removed on ${TARVIK_SOUND_SERVER:-pulseaudio}"
    start_session churn
    local i names=("${SESSION_MICROPHONES[@]}")
    for ((i = 1; i <= MICROPHONES; i++)); do names+=("churn$i"); done
    start_watch churn "${names[@]}"
    start_tarvik "" "$WORK/microphone-churn.log"
    within 5000 microphones_are yes || violation "microphones not muted at start"
    # Warm up what is made once (the beeper's samples, the toggle's first apply) before the first figures.
    press F1
    within 3000 microphones_are no || violation "F1 not applied"
    press F1
    within 3000 microphones_are yes || violation "F1 not applied"
    sleep 1
    local before after muted=1 name latency module press_pid from arrived in_state arrived_state
    before=$(process_figures "$TARVIK_PID")
    echo "  before: $before"
    : >"$WORK/arrivals-to-set" && : >"$WORK/arrivals-in-state"
    for ((i = 1; i <= MICROPHONES; i++)); do
        name=churn$i
        # Every other arrival comes while a toggle is on its way.
        if ((i % 2 == 0)); then
            press F1 &
            press_pid=$!
            muted=$((!muted))
            sleep 0.03
        fi
        from=$(watch_lines)
        "${NORMAL_PRIORITY[@]}" "$SESSION_SCRIPT" add-microphone "$SESSION_DIR" "$name"
        if within 3000 arrived_in_state "$from" "$name"; then
            read -r arrived in_state arrived_state <<<"$FOUND"
            latency=$((in_state - arrived))
            echo "$latency" >>"$WORK/arrivals-$arrived_state"
            ((latency <= 100)) || violation "microphone $i: $latency ms after its arrival"
        else
            violation "microphone $i: not in the others' state 3 s after it was added"
        fi
        if ((i % 2 == 0)); then wait "$press_pid"; fi
        within 2000 watched_microphones_are "$(mute_word "$muted")" ||
            violation "microphone $i: the session's microphones not in the target state"
        module=$(module_of_source "$name")
        if [[ -n $module ]]; then pactl unload-module "$module"; else violation "no module for $name"; fi
        ((i % 50 != 0)) || echo "  after $i: $(process_figures "$TARVIK_PID")"
    done
    sleep 1
    after=$(process_figures "$TARVIK_PID")
    echo "  after:  $after"
    echo "  arrival to the others' state, ms (min median max), of the $(wc -l <"$WORK/arrivals-to-set") microphones" \
        "that arrived in the other state: $(summary <"$WORK/arrivals-to-set");" \
        "$(wc -l <"$WORK/arrivals-in-state") arrived in it already"
    echo "  each one that had to be set, ms: $(tr '\n' ' ' <"$WORK/arrivals-to-set")"
    local field
    for field in threads descriptors sockets "sound-server clients"; do
        [[ $(grep -o "$field [0-9]*" <<<"$before") == $(grep -o "$field [0-9]*" <<<"$after") ]] ||
            violation "$field changed: $before -> $after"
    done
    local rss_before rss_after
    rss_before=$(grep -o 'VmRSS [0-9]*' <<<"$before" | grep -o '[0-9]*$')
    rss_after=$(grep -o 'VmRSS [0-9]*' <<<"$after" | grep -o '[0-9]*$')
    echo "  VmRSS growth: $((rss_after - rss_before)) kB"
    ((rss_after - rss_before <= 1024)) || violation "VmRSS grew by $((rss_after - rss_before)) kB"
    session_alive "$TARVIK_PID" || violation "the program ended"
    stop_session
}

# --- Saves killed half-way.

temporaries_in() { find "$1" -maxdepth 1 -name '.deverer_config.json.tmp-*' | wc -l; }

scenario_killed_saves() {
    echo "== killed-saves: $KILLED_SAVES saves killed with SIGKILL"
    [[ -x $SAVE_DRIVER ]] || { violation "no save driver at $SAVE_DRIVER (build tarvik_settings_save_driver)"; return; }
    local home=$WORK/saves-home copies=$WORK/saves-copies i pid delay
    mkdir -p "$home" "$copies"
    local file=$home/.deverer_config.json
    # How fast the driver saves: a kill at a random moment then lands inside a save almost every time.
    "$SAVE_DRIVER" "$file" 0 &
    pid=$!
    STARTED_PIDS+=("$pid")
    sleep 1
    session_end "$pid"
    STARTED_PIDS=()
    echo "  saves per second (a settings file of $(stat -c %s "$file") bytes): $(grep -o '"save_number": [0-9]*' "$file" | grep -o '[0-9]*$')"
    for ((i = 1; i <= KILLED_SAVES; i++)); do
        "$SAVE_DRIVER" "$file" $((i * 1000000)) &
        pid=$!
        delay=$((RANDOM % 20 + 1))
        sleep "0.0$(printf '%02d' "$delay")"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null || true
        cp "$file" "$copies/$i" 2>/dev/null || : >"$copies/$i.missing"
    done
    # Complete means the whole written form: the defaults in their order, then the save's number, CR LF
    # line breaks, no line break after the brace. Old or new: each number is from that run or an earlier one.
    python3 - "$copies" "$KILLED_SAVES" <<'PY' || FAILURES=$((FAILURES + 1))
import json, os, re, sys
folder, count = sys.argv[1], int(sys.argv[2])
defaults = ['"hotkey": "f1"', '"ptt_hotkey": "v"', '"play_sounds": false', '"start_minimized": false',
            '"show_osd": true', '"run_on_startup": false', '"ptt_mode": false']
bad, newest, fresh = [], 0, 0
for i in range(1, count + 1):
    path = os.path.join(folder, str(i))
    if not os.path.exists(path):
        bad.append(f"{i}: no settings file")
        continue
    text = open(path, "rb").read().decode("ascii", "replace")
    m = re.fullmatch(r'\{\r\n((?:    .*,\r\n){7})    "save_number": (\d+)\r\n\}', text)
    if not m or [l.strip().rstrip(",") for l in m.group(1).split("\r\n") if l] != defaults:
        bad.append(f"{i}: incomplete ({len(text)} bytes)")
        continue
    number = int(m.group(2))
    json.loads(text)
    if number < newest or number >= (i + 1) * 1000000:
        bad.append(f"{i}: save number {number} is neither old nor new")
    fresh += number >= i * 1000000
    newest = max(newest, number)
print(f"  files checked after each kill: {count}; complete: {count - len(bad)}; new (written by the killed run): {fresh}")
for b in bad[:10]:
    print("  VIOLATION:", b)
sys.exit(1 if bad else 0)
PY
    local left
    left=$(temporaries_in "$home")
    echo "  temporary files beside the settings file after $KILLED_SAVES kills: $left"
    # A temporary younger than a minute may belong to a save still running elsewhere and is kept; one older
    # than that goes with the next save. Age them and save once more.
    find "$home" -maxdepth 1 -name '.deverer_config.json.tmp-*' -exec touch -d '-2 min' {} +
    : >"$home/.deverer_config.json.tmp-zzzzzzzz"
    touch -d '-2 min' "$home/.deverer_config.json.tmp-zzzzzzzz"
    : >"$home/.deverer_config.json.tmp-someone-else"
    touch -d '-2 min' "$home/.deverer_config.json.tmp-someone-else"
    "$SAVE_DRIVER" "$file" 0 1
    left=$(temporaries_in "$home")
    echo "  after one more save with every temporary aged 2 minutes (one planted by hand, one of a foreign name kept): $left"
    [[ $left -eq 1 && -e $home/.deverer_config.json.tmp-someone-else ]] || violation "stale temporaries were not removed"
}

# --- Hostile homes.

# One case: a home prepared by $2 (a function given the folder), then the program in it.
hostile_case() {
    local name=$1 prepare=$2 home=$WORK/home-$1 mic
    mkdir -p "$home"
    # Open, as a fresh sound server's are: the program has to close them.
    for mic in "${SESSION_MICROPHONES[@]}"; do pactl set-source-mute "$mic" 0; done
    "$prepare" "$home"
    local log=$WORK/hostile-$name.log started
    started=$(now_ms)
    start_tarvik "$home" "$log"
    if within 5000 microphones_are yes; then
        echo "  $name: every microphone muted $(($(now_ms) - started)) ms after the start"
    else
        violation "$name: microphones not muted within 5 s"
    fi
    press F1
    within 1000 microphones_are no || violation "$name: F1, the default hotkey, did not open the microphones"
    press F1
    within 1000 microphones_are yes || violation "$name: a second F1 did not close them"
    # A save through the settings dialog: Settings, then Save & Apply (their places as the e2e tests use).
    local main dialog
    if within 3000 find_visible Tarvik; then
        main=$FOUND
        xdotool mousemove --window "$main" 100 233 click 1
        within 3000 settings_shown || violation "$name: the settings dialog did not open"
        if within 3000 find_visible Settings; then
            dialog=$FOUND
            xdotool mousemove --window "$dialog" 225 345 click 1
        fi
        within 3000 settings_hidden || violation "$name: Save & Apply did not close the dialog"
    else
        violation "$name: no main window; visible: $(visible_window_names)"
    fi
    press F1
    within 1000 microphones_are no || violation "$name: the program stopped answering after the save"
    press F1
    within 1000 microphones_are yes || violation "$name: the program stopped answering after the save"
    session_alive "$TARVIK_PID" || violation "$name: the program ended"
    "check_$name" "$home" || violation "$name: $(cat "$WORK/check-message" 2>/dev/null)"
    session_end "$TARVIK_PID"
    STARTED_PIDS=()
}
# A search over every window can miss while another window goes away: callers retry. Leaves the window in
# FOUND.
find_visible() {
    FOUND=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [[ -n $FOUND ]]
}
visible_window_names() {
    local window
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        printf '"%s" ' "$(xdotool getwindowname "$window" 2>/dev/null)"
    done
}
settings_shown() { xdotool search --onlyvisible --name '^Settings$' >/dev/null 2>&1; }
settings_hidden() { ! settings_shown; }

mount_tmpfs() {
    mount -t tmpfs -o "size=$2" tmpfs "$1"
    MOUNTS+=("$1")
}
explain() { echo "$*" >"$WORK/check-message"; return 1; }

# Read-only: an empty file system mounted read-only (a plain chmod does not stop root).
prepare_read_only() {
    mount_tmpfs "$1" 1m
    mount -o remount,ro "$1"
}
check_read_only() {
    [[ ! -e $1/.deverer_config.json && ! -e $1/deverer_crash_log.txt ]] || explain "something was written"
}

# Full: a small tmpfs filled to the last block; the settings file that was there stays whole.
prepare_full_disk() {
    mount_tmpfs "$1" 256k
    printf '{"show_osd": false}' >"$1/.deverer_config.json"
    dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null || true
}
check_full_disk() {
    [[ $(cat "$1/.deverer_config.json") == '{"show_osd": false}' ]] || explain "the settings file changed"
}

prepare_directory() { mkdir "$1/.deverer_config.json"; }
check_directory() { [[ -d $1/.deverer_config.json ]] || explain "the directory was replaced"; }

prepare_fifo() {
    mkfifo "$1/.deverer_config.json"
    mkfifo "$1/deverer_crash_log.txt"
}
check_fifo() {
    [[ -p $1/.deverer_config.json && -p $1/deverer_crash_log.txt ]] || explain "a FIFO was replaced"
}

# A crash-log entry that cannot be written: a start without a display reports itself on standard error and
# in the crash log, then ends with 1. In each hostile home it must still end at once, and say why on
# standard error and standard output.
unloggable_start_failure() {
    local name=$1 home=$WORK/home-unloggable-$1 code=0 started
    mkdir -p "$home"
    "prepare_$name" "$home"
    started=$(now_ms)
    HOME=$home DISPLAY='' timeout 10 "$TARVIK" >"$WORK/unloggable.out" 2>"$WORK/unloggable.err" || code=$?
    if ((code == 1)) && grep -q 'needs an X11 display' "$WORK/unloggable.err" &&
        grep -q 'CRITICAL ERROR' "$WORK/unloggable.out"; then
        echo "  $name, no display: ended with 1 after $(($(now_ms) - started)) ms, the entry on standard output only"
    else
        violation "$name, no display: exit code $code (124: hung), standard error: $(cat "$WORK/unloggable.err")"
    fi
    "check_$name" "$home" || violation "$name, no display: $(cat "$WORK/check-message" 2>/dev/null)"
}

scenario_hostile_home() {
    echo "== hostile-home"
    start_session hostile
    hostile_case read_only prepare_read_only
    hostile_case full_disk prepare_full_disk
    hostile_case directory prepare_directory
    hostile_case fifo prepare_fifo
    unloggable_start_failure read_only
    unloggable_start_failure full_disk
    unloggable_start_failure fifo
    stop_session
}

# --- The X server killed under the program.

program_gone() { ! session_alive "$TARVIK_PID"; }

scenario_x_server_gone() {
    echo "== x-server-gone: $X_SERVER_KILLS X servers killed under the program"
    local i x_server lost ended code entry
    : >"$WORK/x-ends"
    for ((i = 1; i <= X_SERVER_KILLS; i++)); do
        start_session "x$i"
        start_tarvik "" "$WORK/x-$i.log"
        within 5000 microphones_are yes || violation "kill $i: microphones not muted at start"
        press F1
        within 1000 microphones_are no || violation "kill $i: F1 not applied"
        x_server=$(awk '$3 == "Xvfb" { print $1 }' "$SESSION_DIR/pids")
        kill -KILL "$x_server"
        lost=$(now_ms)
        if within 5000 program_gone; then
            ended=$(now_ms)
            code=0
            wait "$TARVIK_PID" || code=$?
            entry=$(grep -o 'X11 Connection Lost: .*' "$HOME/deverer_crash_log.txt" 2>/dev/null | head -n 1 || true)
            echo "  kill $i: ended $((ended - lost)) ms later, exit code $code, entry: ${entry:-none}"
            echo "$((ended - lost))" >>"$WORK/x-ends"
            ((code != 0 && code < 128)) || violation "kill $i: exit code $code"
            [[ -n $entry ]] || violation "kill $i: no crash-log entry"
        else
            violation "kill $i: the program still runs 5 s after the X server was killed"
        fi
        STARTED_PIDS=()
        stop_session
    done
    echo "  end after the kill, ms (min median max): $(summary <"$WORK/x-ends")"
}

ALL=(sound-restarts microphone-churn killed-saves hostile-home x-server-gone)
scenarios=("$@")
((${#scenarios[@]})) || scenarios=("${ALL[@]}")
for scenario in "${scenarios[@]}"; do
    case $scenario in
        sound-restarts | microphone-churn | killed-saves | hostile-home | x-server-gone) ;;
        *) echo "unknown scenario $scenario; known: ${ALL[*]}" >&2; exit 2 ;;
    esac
done
echo "machine: $(nproc) cores, this script at nice $(nice), $(awk '/MemTotal/ { print int($2 / 1024) " MiB" }' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
# How late a process at the program's priority wakes from a 20 ms sleep, the program's cycle, on this machine
# now: on a loaded machine every figure above carries delays of this size.
wake_up_delays() {
    "${NORMAL_PRIORITY[@]}" python3 -c '
import time
late = []
for _ in range(200):
    start = time.monotonic(); time.sleep(0.02); late.append((time.monotonic() - start - 0.02) * 1000)
late.sort()
print("%.1f %.1f %.1f" % (late[len(late) // 2], late[int(len(late) * 0.95)], late[-1]))'
}
echo "wake-up delay after a 20 ms sleep at nice 0, ms (median, 95th percentile, max): $(wake_up_delays)"
echo "program: $TARVIK ($(cd "$REPO_ROOT" && git rev-parse --short HEAD 2>/dev/null || echo unknown))"
for scenario in "${scenarios[@]}"; do
    "scenario_${scenario//-/_}"
done
if ((FAILURES)); then
    echo "FAILED: $FAILURES violations"
    exit 1
fi
echo "PASS"
