#!/bin/bash
# End-to-end test of the command-line control under Wine, in a private session (display, window manager,
# Wine prefix, HOME and a PulseAudio server with fake microphones, all its own):
#   1. with no instance running, `Tarvik.exe --status` exits with 1 and one line on stderr;
#   2. with the program running, every verb from a second `Tarvik.exe --...` process exits with 0 and reaches
#      the capture endpoints, and `--status` prints the state it left ("muted" or "open");
#   3. a second plain start brings up the first one's main window, hidden since its start ("Start Minimized"),
#      still shows its box titled "Error" and exits with 1; the first goes on answering;
#   4. once the instance has been killed, `--status` exits with 1 again.
# Usage: control_e2e.sh <path to Tarvik.exe>
# Wine keeps endpoint mutes inside the process, so the endpoints' part is read from Wine's own trace of the
# running instance's Core Audio calls (WINEDEBUG=+mmdevapi).

set -u

exe=${1:?usage: control_e2e.sh <path to Tarvik.exe>}
exe=$(realpath "$exe") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start --audio pulse || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

# One command-line request; sets control_status, control_output and control_errors (carriage returns
# dropped). The process is this script's own and ends within the time-out in any case.
control() {
    WINEDEBUG=-all timeout 30 "$wine" "$exe" "$@" </dev/null >"$work/control.out" 2>"$work/control.err"
    control_status=$?
    control_output=$(tr -d '\r' <"$work/control.out")
    control_errors=$(tr -d '\r' <"$work/control.err")
}

# The one-line refusal when nothing answers: exit 1, nothing on stdout, one line on stderr.
expect_no_instance() {
    local when=$1
    control --status
    if ((control_status == 1)) && [[ -z $control_output ]] && (($(wc -l <<<"$control_errors") == 1)) &&
        [[ -n $control_errors ]]; then
        echo "ok: $when, --status exits with 1 and says so in one line: $control_errors"
    else
        fail "$when, --status exited with $control_status, stdout '$control_output', stderr '$control_errors'"
    fi
}

# --- 1. no instance ----------------------------------------------------------------------------------------

expect_no_instance "with no instance running"
gone '^Error$' || fail "the command line showed a box"

# --- 2. every verb against the running instance --------------------------------------------------------------

# Started minimised: only a second start (or the tray) can bring its window up.
printf '%s' '{"start_minimized": true}' >"$WINEPREFIX/drive_c/users/$(id -un)/.deverer_config.json"
WINEDEBUG=-all,+mmdevapi "$wine" "$exe" </dev/null >"$work/first.log" 2>&1 &
first=$!
own_process "$first" tarvik

answers_status() {
    control --status
    ((control_status == 0))
}
if wait_for 300 answers_status; then
    echo "ok: the running instance answers --status: $control_output"
else
    fail "the running instance never answered --status (exit $control_status, stderr '$control_errors')"
    exit 1
fi

set_mute_calls() { grep -c "AEV_SetMute .*->($1," "$work/first.log"; }
more_set_mute_calls() { (($(set_mute_calls "$1") > $2)); }

# verb, the state it leaves, and the SetMute argument that the endpoints get when the state changes ("-"
# where it does not change). Only --status prints the state; each other verb is followed by one to read it.
steps=(
    "--status muted -"
    "--unmute open 0"
    "--unmute open -"
    "--toggle muted 1"
    "--toggle open 0"
    "--mute muted 1"
    "--mute muted -"
)
for step in "${steps[@]}"; do
    read -r verb expected applied <<<"$step"
    [[ $applied != - ]] && before=$(set_mute_calls "$applied")
    control "$verb"
    if ((control_status != 0)) || [[ -n $control_errors ]] ||
        { [[ $verb != --status ]] && [[ -n $control_output ]]; }; then
        fail "$verb: exit $control_status, stdout '$control_output', stderr '$control_errors'"
        continue
    fi
    [[ $verb == --status ]] || control --status
    if ((control_status == 0)) && [[ $control_output == "$expected" ]]; then
        echo "ok: $verb exited with 0 and left the microphones $expected"
    else
        fail "after $verb, --status: exit $control_status, stdout '$control_output' (expected '$expected')"
    fi
    if [[ $applied != - ]] && ! wait_for 50 more_set_mute_calls "$applied" "$before"; then
        fail "$verb: no SetMute($applied) reached the endpoints"
    fi
done

# --- 3. a second plain start shows the first one's window and still refuses to run ---------------------------

gone '^Tarvik$' || fail "the first instance showed its window although started minimised"
WINEDEBUG=-all "$wine" "$exe" </dev/null >"$work/second.log" 2>&1 &
second=$!
own_process "$second" tarvik
if box=$(wait_for_window 300 '^Error$'); then
    echo "ok: a second plain start shows a box titled \"Error\""
    if wait_for_window 100 '^Tarvik$' >/dev/null; then
        echo "ok: the second start brought up the running instance's main window"
    else
        fail "the second start did not bring up the running instance's main window"
    fi
    activate_window "$box" "the Error box" && xdo "close the Error box with Return" key Return
else
    fail "a second plain start showed no box titled \"Error\""
fi
if wait_for 150 ended "$second"; then
    wait "$second"
    status=$?
    if ((status == 1)); then
        echo "ok: the second instance exited with 1"
    else
        fail "the second instance exited with $status, not 1"
    fi
else
    fail "the second instance is still running after its box was closed"
fi
control --status
if ((control_status == 0)) && [[ $control_output == muted ]]; then
    echo "ok: the first instance still answers: --status gave \"muted\""
else
    fail "after the second start, --status: exit $control_status, stdout '$control_output'"
fi

# --- 4. the instance gone ------------------------------------------------------------------------------------

kill -KILL "$first" 2>/dev/null
wait "$first" 2>/dev/null
expect_no_instance "once the instance was killed"

if ((failures > 0)); then
    echo "--- the instance's output (last 40 lines) ---" >&2
    tail -n 40 "$work/first.log" >&2
    exit 1
fi
echo "PASS"
