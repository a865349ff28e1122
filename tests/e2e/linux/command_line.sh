#!/usr/bin/env bash
# The command line drives the running instance over the session bus and exits: --status prints "muted" or
# "open", --toggle opens and closes the microphones like the hotkey, --mute and --unmute set them; each
# answers once the microphones have the new state. Without an instance, and from another session's bus:
# exit 1 and one line on standard error; other arguments: the usage line and exit 2. The command line needs
# no display. A second plain start still shows its box and ends with 1.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
export TARVIK_SESSION_BUS=yes
start_session
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || fail "the session gave no session bus"

# Runs the command line with the arguments given; leaves its exit code, standard output and error in
# cli_code, cli_out and cli_err. Bounded: a command line that waits for ever is a failure, not a hang.
cli_code=0 cli_out='' cli_err=''
cli() {
    set +e
    cli_out=$(timeout 20 "$TARVIK" "$@" 2>"$SESSION_DIR/cli-err")
    cli_code=$?
    set -e
    cli_err=$(<"$SESSION_DIR/cli-err")
}

expect_cli() {
    local code=$1 out=$2 err=$3
    shift 3
    cli "$@"
    [[ $cli_code == "$code" && $cli_out == "$out" && $cli_err == "$err" ]] ||
        fail "tarvik $* gave exit $cli_code, output '$cli_out', error '$cli_err'; expected $code, '$out', '$err'"
}

expect_cli 1 '' 'Tarvik is not running.' --status
expect_cli 1 '' 'Tarvik is not running.' --toggle
usage='usage: tarvik [--toggle | --mute | --unmute | --status]'
expect_cli 2 '' "$usage" --volume
expect_cli 2 '' "$usage" --toggle --mute

start_tarvik
first=$TARVIK_PID
wait_for "all microphones muted at start" 5000 microphones_are yes
registered() { cli --status && [[ $cli_code == 0 ]]; }
wait_for "the instance answers the command line" 5000 registered
expect_cli 0 muted '' --status

# The answer comes once the loop has applied the verb: the microphones have the state by then.
started=$(now_ms)
expect_cli 0 '' '' --toggle
note "tarvik --toggle took $(($(now_ms) - started)) ms (a process start, the bus and the loop's cycle)"
microphones_are no || fail "--toggle answered before every microphone was open"
expect_cli 0 open '' --status
expect_cli 0 '' '' --toggle
microphones_are yes || fail "a second --toggle answered before every microphone was muted"

expect_cli 0 '' '' --unmute
microphones_are no || fail "--unmute answered before every microphone was open"
expect_cli 0 '' '' --unmute
microphones_are no || fail "a second --unmute closed the microphones"
wait_for "the main window shows the state the command line set" 3000 status_is_unmuted
expect_cli 0 '' '' --mute
microphones_are yes || fail "--mute answered before every microphone was muted"

# The command line needs no display.
(
    unset DISPLAY
    expect_cli 0 muted '' --status
) || exit 1

# Another login's session bus, as another user's would be: the command line there finds no instance, and
# the microphones keep their state.
other_bus_dir=$SESSION_DIR/other-session
mkdir -m 700 "$other_bus_dir"
session_launch_bus "$other_bus_dir/bus" "$other_bus_dir/bus.conf" "$other_bus_dir/address" "$other_bus_dir/log"
own_process "$session_bus_pid" dbus-daemon
other_bus_ready() { [[ -s $other_bus_dir/address ]]; }
wait_for "the other session's bus is up" 5000 other_bus_ready
(
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$other_bus_dir/address")
    export DBUS_SESSION_BUS_ADDRESS
    expect_cli 1 '' 'Tarvik is not running.' --unmute
    expect_cli 1 '' 'Tarvik is not running.' --status
) || exit 1
microphones_are yes || fail "a command line on another session's bus changed the microphones"
expect_cli 0 muted '' --status

# The hotkey and the command line share one latch.
press F1
wait_for "F1 opens the microphones" 1000 microphones_are no
expect_cli 0 open '' --status
expect_cli 0 '' '' --toggle
microphones_are yes || fail "--toggle after F1 did not close the microphones"

# A second plain start is still refused with its box, and the first keeps the bus name.
expect_second_start_refused
expect_cli 0 '' '' --unmute
microphones_are no || fail "the first instance no longer answers --unmute"

kill -KILL "$first"
wait "$first" 2>/dev/null || true
expect_cli 1 '' 'Tarvik is not running.' --status
note "PASS"
