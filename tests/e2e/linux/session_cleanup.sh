#!/usr/bin/env bash
# The private session ends exactly what it started, whatever way its owner ends:
#   - an owner killed with SIGKILL (as a test time-out does) runs no cleanup, yet every process of its session
#     and the program started in it end within a bounded time;
#   - a normal stop leaves nothing behind, its watchdog included;
#   - a stop never ends a process that merely got a recorded PID, and reads the state of a process whose name
#     holds spaces and parentheses right.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-cleanup-XXXXXX")
OWNER_PID=
STRAY_PIDS=()
end_test() {
    local pid session
    for pid in $OWNER_PID "${STRAY_PIDS[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for session in "$WORK"/tarvik-e2e-*; do
        if [[ -d $session ]]; then "$REPO_ROOT/scripts/headless-session.sh" stop "$session" || true; fi
    done
    rm -rf "$WORK"
    end_session
}
trap end_test EXIT

# "PID START_TIME" of every process a session recorded: its own, the program's and its watchdog.
recorded_processes() {
    awk '{ print $1, $2 }' "$1/pids"
    cat "$1/watchdog"
}
all_gone() {
    local pid start
    while read -r pid start; do
        ! session_alive "$pid" "$start" || return 1
    done <<<"$1"
}
still_running() {
    local pid start
    while read -r pid start; do
        session_alive "$pid" "$start" && echo "  $pid ($(cat "/proc/$pid/comm" 2>/dev/null))"
    done <<<"$1"
}

# --- An owner that dies without a word.

# Expanded by the owner's shell, not here.
# shellcheck disable=SC2016
owner_body='source "$0" "$1"; start_session; start_tarvik; echo "$SESSION_DIR" >"$2.new"; mv "$2.new" "$2"; wait'
TMPDIR=$WORK bash -c "$owner_body" "$REPO_ROOT/tests/e2e/linux/lib-session.sh" "$TARVIK" "$WORK/ready" \
    >"$WORK/owner.log" 2>&1 &
OWNER_PID=$!
wait_for "the owner's session comes up" 60000 test -s "$WORK/ready"
owned_session=$(<"$WORK/ready")
owned=$(recorded_processes "$owned_session")
grep -q . <<<"$owned" || fail "the session recorded no processes"
owners_microphones_muted() { PULSE_SERVER=unix:$owned_session/run/pulse/native microphones_are yes; }
wait_for "the program in the owner's session mutes its microphones" 10000 owners_microphones_muted
[[ $(wc -l <<<"$owned") -ge 6 ]] || fail "expected the session's servers, the program and a watchdog, got: $owned"

kill -KILL "$OWNER_PID"
wait "$OWNER_PID" 2>/dev/null || true
OWNER_PID=
killed=$(now_ms)
wait_for "every process of the killed owner's session ends; still running:
$(still_running "$owned")" 20000 all_gone "$owned"
note "owner killed: its session ended after $(($(now_ms) - killed)) ms"
[[ ! -e $owned_session/pids ]] || fail "the watchdog's stop did not finish"

# --- A normal stop.

start_session
# start_session set its own exit trap; this one ends the session too.
trap end_test EXIT
start_tarvik
wait_for "all microphones muted at start" 10000 microphones_are yes
mine=$(recorded_processes "$SESSION_DIR")
"$REPO_ROOT/scripts/headless-session.sh" stop "$SESSION_DIR" || fail "the stop failed"
all_gone "$mine" || fail "a normal stop left processes running:
$(still_running "$mine")"

# --- What a stop must read right: a recycled PID, and a name that looks like further fields.

ln -s "$(command -v sleep)" "$WORK/odd) Z 1 (name"
"$WORK/odd) Z 1 (name" 600 &
odd=$!
sleep 600 &
bystander=$!
STRAY_PIDS=("$odd" "$bystander")
session_alive "$odd" || fail "a running process whose name holds ') Z ' reads as gone"
mkdir -p "$WORK/records"
# The bystander's PID, recorded as if an earlier process had had it.
printf '%s %s %s\n' "$odd" "$(session_start_time "$odd")" odd "$bystander" 1 earlier >"$WORK/records/pids"
"$REPO_ROOT/scripts/headless-session.sh" stop "$WORK/records" || fail "the stop of the records failed"
session_alive "$bystander" || fail "the stop ended a process that only reused a recorded PID"
session_alive "$odd" && fail "the stop left the process with the odd name running"
note "PASS"
