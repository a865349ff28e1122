#!/usr/bin/env bash
# A settings file that is not JSON gives the defaults: F1 toggles the microphones.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

printf '{"hotkey": "f5", oops' >"$SETTINGS_FILE"
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes
press F1
wait_for "F1, the default hotkey, opens the microphones" 1000 microphones_are no
press F1
wait_for "a second F1 closes them" 1000 microphones_are yes
is_alive "$TARVIK_PID" || fail "the program ended"
[[ ! -s $CRASH_LOG ]] || fail "a bad settings file was logged as a crash: $(cat "$CRASH_LOG")"
note "PASS"
