#!/usr/bin/env bash
# The X server goes away under the running program (a killed X server, a session that ends): the program
# ends on its own, promptly, with a crash-log entry that says what happened and a failure exit code, rather
# than being ended by the X libraries' default handling while its other threads still run.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes
wait_for "the main window shows" 5000 main_window_shown
# A toggle first: the control loop's own X connection is in use, not only the toolkit's.
press F1
wait_for "F1 opens the microphones" 1000 microphones_are no

children=$(cat /proc/"$TARVIK_PID"/task/*/children 2>/dev/null || true)
x_server=$(awk '$3 == "Xvfb" { print $1 }' "$SESSION_DIR/pids")
[[ -n $x_server ]] || fail "no X server recorded in the session"
kill -KILL "$x_server"
lost=$(now_ms)

program_ended() { ! is_alive "$TARVIK_PID"; }
wait_for "the program ends after the X server is gone" 5000 program_ended
ended=$(now_ms)
code=0
wait "$TARVIK_PID" || code=$?
note "the program ended $((ended - lost)) ms after the X server was killed, exit code $code"

((code != 0)) || fail "exit code 0 after losing the X server"
((code < 128)) || fail "ended by signal $((code - 128)) instead of ending on its own"
grep -q 'X11 Connection Lost' "$CRASH_LOG" 2>/dev/null || fail "no crash-log entry: $(cat "$CRASH_LOG" 2>/dev/null)"
[[ $(grep -c 'Unhandled Exception:' "$CRASH_LOG") -eq 1 ]] || fail "not exactly one crash-log entry"
log="$SESSION_DIR/tarvik-0.log"
! grep -q 'XIO: *fatal IO error' "$log" || fail "Xlib's default handler ended the program: $(cat "$log")"
for child in $children; do
    ! is_alive "$child" || fail "process $child, started by the program, is still running"
done
note "PASS"
