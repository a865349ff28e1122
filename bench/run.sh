#!/usr/bin/env bash
# Measures the Linux program from outside, as a user runs it, in a private headless session (three fake
# microphones, a fake speaker), and prints one table: reaction to the hotkeys, idle cost, start time, memory
# and the beep's delay. Not part of the tests.
#
#   bench/run.sh [--quick | --full]
#     --quick  (the default) short runs: 60 presses a mode, 2 x 10 s idle, 10 s of mouse motion, 60 s of
#              toggling for memory
#     --full   the figures' own sizes: 200 presses a mode, 100 taps of 5 ms, 2 x 60 s idle, 60 s of mouse
#              motion, 10 minutes of toggling
#
# Builds the program from the linux preset and the probe and benchmarks from the bench preset. Every process
# it starts is ended by its PID, newest first, however the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO_ROOT=$PWD
export LC_ALL=C

mode=quick
case ${1:-} in
    '' | --quick) ;;
    --full) mode=full ;;
    *) echo "usage: $0 [--quick | --full]" >&2; exit 2 ;;
esac
if [[ $mode == full ]]; then
    PRESSES=200 SHORT_PRESSES=100 BEEPS=30 IDLE_S=60 STORM_S=600 STARTS=10 MOTION_S=60
else
    PRESSES=60 SHORT_PRESSES=30 BEEPS=10 IDLE_S=10 STORM_S=60 STARTS=5 MOTION_S=10
fi

echo "== building (linux preset: the program; bench preset: probe and benchmarks)"
[[ -f build/linux/build.ninja ]] || cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target tarvik >/dev/null
[[ -f build/bench/build.ninja ]] || cmake --preset bench >/dev/null
cmake --build --preset bench -j2 >/dev/null
TARVIK=$REPO_ROOT/build/linux/tarvik
PROBE=$REPO_ROOT/build/bench/bench/tarvik_probe
BENCHMARKS=$REPO_ROOT/build/bench/bench/tarvik_benchmarks

SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-bench-XXXXXX")
RESULTS=$SESSION_DIR/results
STARTED_PIDS=()

# shellcheck source=scripts/lib/session.sh
source "$REPO_ROOT/scripts/lib/session.sh"

end_everything() {
    local i
    for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do session_end "${STARTED_PIDS[i]}"; done
    STARTED_PIDS=()
    "$REPO_ROOT/scripts/headless-session.sh" stop "$SESSION_DIR" >/dev/null 2>&1 || true
    rm -rf "$SESSION_DIR"
}
trap end_everything EXIT

echo "== session"
"$REPO_ROOT/scripts/headless-session.sh" start "$SESSION_DIR" >/dev/null
# shellcheck disable=SC1091
source "$SESSION_DIR/env"
SETTINGS_FILE=$HOME/.deverer_config.json
: >"$RESULTS"
record() { echo "$*" >>"$RESULTS"; }
load() { cut -d' ' -f1 /proc/loadavg; }

# Starts the program with the settings $1 through the probe, which reports the start figures; the PID is
# left in TARVIK_PID.
TARVIK_PID=
start_tarvik() {
    [[ -z $TARVIK_PID ]] || stop_tarvik
    echo "$1" >"$SETTINGS_FILE"
    local out
    local status=0
    out=$("$PROBE" start "$SESSION_DIR/tarvik.log" "$TARVIK") || status=$?
    TARVIK_PID=$(awk '$1 == "pid" { print $2 }' <<<"$out")
    [[ -z $TARVIK_PID ]] || STARTED_PIDS+=("$TARVIK_PID")
    ((status == 0)) || {
        echo "the program did not start as expected:" >&2
        echo "$out" >&2
        tail -n 20 "$SESSION_DIR/tarvik.log" >&2
        exit 1
    }
    grep -v '^pid ' <<<"$out" >>"$RESULTS"
}

stop_tarvik() {
    session_end "$TARVIK_PID"
    unset 'STARTED_PIDS[-1]'
    TARVIK_PID=
}

# CPU time of the whole process in clock ticks (utime + stime), and in nanoseconds over its threads.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d\n", sum }'; }
# Voluntary context switches (the times a thread went to sleep, that is woke up again), per thread and summed.
per_thread_switches() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s\n' "${task##*/}" "$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "$task/status")"
    done | sort
}
switches() { per_thread_switches "$1" | awk '{ sum += $2 } END { print sum + 0 }'; }
rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }
# Resident memory of the mappings of Qt's own libraries and of the ICU data they pull in.
mapped_rss_kb() { awk -v pattern="$2" '/^[0-9a-f]+-/ { hit = ($6 ~ pattern) } hit && $1 == "Rss:" { sum += $2 } END { print sum + 0 }' "/proc/$1/smaps"; }
per_thread_ns() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s:%s %s\n' "$(tr ' ' _ <"$task/comm")" "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat")"
    done
}

idle_phase() {
    local label=$1 ticks0 ns0 ticks1 ns1 hz switches0 switches1
    hz=$(getconf CLK_TCK)
    per_thread_ns "$TARVIK_PID" >"$SESSION_DIR/threads0"
    ticks0=$(cpu_ticks "$TARVIK_PID") ns0=$(cpu_ns "$TARVIK_PID") switches0=$(switches "$TARVIK_PID")
    sleep "$IDLE_S"
    ticks1=$(cpu_ticks "$TARVIK_PID") ns1=$(cpu_ns "$TARVIK_PID") switches1=$(switches "$TARVIK_PID")
    record "idle_switches_$label $(awk -v n="$((switches1 - switches0))" -v s="$IDLE_S" 'BEGIN { printf "%.3f", n / s }')"
    per_thread_ns "$TARVIK_PID" >"$SESSION_DIR/threads1"
    record "idle_stat_$label $(awk -v t="$((ticks1 - ticks0))" -v hz="$hz" -v s="$IDLE_S" 'BEGIN { printf "%.3f", 100 * t / hz / s }')"
    record "idle_sched_$label $(awk -v n="$((ns1 - ns0))" -v s="$IDLE_S" 'BEGIN { printf "%.3f", 100 * n / 1e9 / s }')"
    join <(sort "$SESSION_DIR/threads0") <(sort "$SESSION_DIR/threads1") |
        awk -v s="$IDLE_S" -v label="$label" '{ printf "thread_%s_%s %.3f\n", label, $1, 100 * ($3 - $2) / 1e9 / s }' >>"$RESULTS"
}

main_window() { xdotool search --all --onlyvisible --pid "$TARVIK_PID" --name '^Tarvik$' 2>/dev/null | head -n 1; }

echo "== start ($STARTS starts), memory after start, idle (load $(load))"
for ((i = 0; i < STARTS; i++)); do start_tarvik '{}'; done
sleep 2
record "rss_after_start $(rss_kb "$TARVIK_PID")"
record "rss_qt_libraries $(mapped_rss_kb "$TARVIK_PID" 'libQt6')"
record "rss_icu $(mapped_rss_kb "$TARVIK_PID" 'libicu')"
idle_phase shown
window=$(main_window)
[[ -n $window ]] || { echo "bench: no main window to close" >&2; exit 1; }
# Bounded: --sync waits for the window manager without end.
timeout 10 xdotool windowactivate --sync "$window" key alt+F4 ||
    { echo "bench: could not press Alt+F4 on the main window $window" >&2; exit 1; }
for ((tries = 0; tries < 100; tries++)); do
    [[ -n $(main_window) ]] || break
    sleep 0.05
done
[[ -z $(main_window) ]] || echo "warning: the main window did not hide" >&2
idle_phase hidden

echo "== reaction: toggle (load $(load))"
record "load_toggle $(load)"
start_tarvik '{}'
"$PROBE" toggle F1 "$PRESSES" >>"$RESULTS"
"$PROBE" short F1 "$SHORT_PRESSES" 5 >>"$RESULTS"

echo "== reaction: push-to-talk (load $(load))"
record "load_ptt $(load)"
start_tarvik '{"ptt_mode": true}'
"$PROBE" ptt v "$PRESSES" >>"$RESULTS"
# The thread that wakes most while the push-to-talk key is held is the loop's: its wake-ups a second, held
# and not held.
busiest_wakes() {
    join "$SESSION_DIR/switches0" "$SESSION_DIR/switches1" | awk -v s=5 '{ d = ($3 - $2) / s; if (d > top) top = d } END { printf "%.1f", top }'
}
sleep 1
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches0"
sleep 5
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches1"
record "ptt_wakes_not_held $(busiest_wakes)"
xdotool keydown v
sleep 0.5
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches0"
sleep 5
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches1"
xdotool keyup v
record "ptt_wakes_held $(busiest_wakes)"

echo "== mouse motion, 1000 moves a second, with a mouse button as the push-to-talk key (load $(load))"
start_tarvik '{"ptt_mode": true, "ptt_hotkey": "mouse back"}'
# The pointer away from every window, so that only the hotkeys' mouse reading could see the motion.
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
xdotool mousemove "$((screen_w - 20))" "$((screen_h - 20))"
sleep 1
# The loop's thread is the one that wakes most while the button is held (the verify, every 20 ms).
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches0"
xdotool mousedown 8
sleep 2
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches1"
xdotool mouseup 8
loop_thread=$(join "$SESSION_DIR/switches0" "$SESSION_DIR/switches1" |
    awk '{ d = $3 - $2; if (d > top) { top = d; tid = $1 } } END { print tid }')
sleep 1
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches0"
ns0=$(cpu_ns "$TARVIK_PID")
"$PROBE" motion "$MOTION_S" 1000 >>"$RESULTS"
ns1=$(cpu_ns "$TARVIK_PID")
per_thread_switches "$TARVIK_PID" >"$SESSION_DIR/switches1"
join "$SESSION_DIR/switches0" "$SESSION_DIR/switches1" | awk -v loop="$loop_thread" '
    $1 == loop { print "motion_loop_wakes", $3 - $2 }
    { all += $3 - $2 } END { print "motion_process_wakes", all }' >>"$RESULTS"
record "motion_cpu $(awk -v n="$((ns1 - ns0))" -v s="$MOTION_S" 'BEGIN { printf "%.3f", 100 * n / 1e9 / s }')"
record "motion_seconds $MOTION_S"

echo "== beep (load $(load))"
start_tarvik '{"play_sounds": true}'
"$PROBE" beep F1 "$BEEPS" >>"$RESULTS"

echo "== memory under $STORM_S s of 10 toggles a second with the on-screen display (load $(load))"
start_tarvik '{"show_osd": true}'
sleep 1
"$PROBE" storm F1 10 10
record "rss_storm_warm $(rss_kb "$TARVIK_PID")"
"$PROBE" storm F1 "$STORM_S" 10
sleep 1
record "rss_storm_end $(rss_kb "$TARVIK_PID")"
record "storm_seconds $STORM_S"
stop_tarvik

echo "== micro-benchmarks (the platform ones in this session)"
"$BENCHMARKS" --benchmark_min_time=0.2 --benchmark_format=console 2>&1 | tee "$SESSION_DIR/benchmarks.txt" |
    grep -E '^(BM_|Benchmark|-)' || true
# The same apply over 32 microphones: 29 more fake ones.
for ((i = 4; i <= 32; i++)); do
    pactl load-module module-null-source source_name="extra$i" >/dev/null
done
echo "(with 32 microphones)"
"$BENCHMARKS" --benchmark_min_time=0.2 --benchmark_filter='BM_PulseApply' 2>&1 | grep -E '^BM_' || true

echo
echo "== results ($mode run, $(nproc) cores, load now $(load), $(date -u '+%Y-%m-%d %H:%M UTC'))"
python3 "$REPO_ROOT/bench/summarise.py" "$RESULTS"
