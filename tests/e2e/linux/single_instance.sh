#!/usr/bin/env bash
# One instance per session: a second start shows the "Error" box and, once it is closed with Return, ends with
# exit code 1 while the first goes on; after the first is killed -9, a new start succeeds.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

start_tarvik
first=$TARVIK_PID
wait_for "all microphones muted at start" 5000 microphones_are yes

expect_second_start_refused

is_alive "$first" || fail "the first instance ended"
press F1
wait_for "the first instance still answers F1" 1000 microphones_are no

kill -KILL "$first"
wait "$first" 2>/dev/null || true
start_tarvik
wait_for "a start after kill -9 mutes the microphones" 5000 microphones_are yes
holds_for 500 is_alive "$TARVIK_PID" || fail "the start after kill -9 ended"
has_error_box && fail "the start after kill -9 was refused"
note "PASS"
