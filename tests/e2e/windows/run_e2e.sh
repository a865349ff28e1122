#!/bin/bash
# End-to-end test of Tarvik.exe under Wine, in a private session (display, window manager, Wine prefix, HOME
# and a PulseAudio server with fake microphones, all its own):
#   1. the first instance mutes every capture endpoint Wine shows, within a few seconds of its start;
#   2. a tap of 5 ms on the toggle hotkey, sent from another Wine process, opens them;
#   3. a second instance shows a box titled "Error", and once the box is closed it exits with 1, while the
#      first one goes on running.
# Usage: run_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>
# Wine keeps endpoint mutes inside the process, so the first check reads Wine's own trace of the Core Audio
# calls (WINEDEBUG=+mmdevapi) rather than PulseAudio's state.

set -u

exe=${1:?usage: run_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>}
exe=$(realpath "$exe") || exit 2
tap_key=${2:?usage: run_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>}
tap_key=$(realpath "$tap_key") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"


# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start --audio pulse || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

# --- 1. every active capture endpoint muted at start -------------------------------------------------------

# What Wine shows, counted apart from the program: the active capture endpoints in Wine's device registry.
capture_key='HKLM\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio\Capture'

WINEDEBUG=-all,+mmdevapi "$wine" "$exe" </dev/null >"$work/first.log" 2>&1 &
first=$!
own_process "$first" tarvik

# The first apply: the walk from EnumAudioEndpoints(eCapture, ACTIVE) through the default endpoint, then
# its SetMute calls. Prints "<devices activated in the walk> <distinct devices> <SetMute(TRUE) calls>".
first_apply_counts() {
    awk '
        /MMDevEnum_EnumAudioEndpoints .*->\(1,1,/ { walking = 1 }
        walking && /MMDevice_Activate \(/ && /5cdf2c82-841e-4546-9722-0cf74078229a/ {
            match($0, /MMDevice_Activate \([0-9A-F]+\)/)
            device = substr($0, RSTART, RLENGTH)
            activated++
            if (!before_default[device]++ && !seen_default) distinct++
        }
        /MMDevEnum_GetDefaultAudioEndpoint .*->\(1,0,/ { seen_default = 1 }
        walking && /AEV_SetMute .*->\(1,/ { muted++ }
        walking && /AEV_SetMute .*->\(0,/ { unmuted++ }
        END { printf "%d %d %d %d\n", activated, distinct, muted, unmuted }
    ' "$work/first.log"
}

wine_active_captures() {
    "$wine" reg query "$capture_key" /s 2>/dev/null | tr -d '\r' | grep -c 'DeviceState *REG_DWORD *0x1$'
}

# Polled together: Wine fills its device registry while the program's first enumeration runs.
expected=0
all_muted() {
    local activated distinct muted unmuted
    expected=$(wine_active_captures)
    read -r activated distinct muted unmuted < <(first_apply_counts)
    ((expected >= 2 && distinct == expected && muted >= activated && muted >= expected + 1))
}
start_time=$SECONDS
if wait_for 150 all_muted; then
    echo "ok: all $expected active capture endpoints muted, $((SECONDS - start_time)) s or less after start"
else
    read -r activated distinct muted unmuted < <(first_apply_counts)
    fail "expected SetMute(TRUE) on every active capture endpoint ($expected in Wine's registry, at least 2" \
        "with the fake microphones) and on the default once more; saw $distinct endpoints activated" \
        "($activated activations) and $muted SetMute(TRUE)"
fi
read -r _ _ _ unmuted < <(first_apply_counts)
((unmuted == 0)) || fail "$unmuted endpoints were unmuted at start"
alive "$first" || fail "the first instance ended early: $(tail -n 5 "$work/first.log")"

# --- 2. a tap of the toggle hotkey opens every capture endpoint ---------------------------------------------

# The default toggle hotkey, F1 (VK_F1 = 112), tapped for 5 ms: shorter than the loop ever waited between two
# polls, so only its key event can have been seen.
unmuted_calls() { grep -c 'AEV_SetMute .*->(0,' "$work/first.log"; }
all_opened() { (($(unmuted_calls) >= expected)); }
"$wine" "$tap_key" 112 </dev/null >/dev/null 2>&1 || fail "the key could not be sent"
if wait_for 100 all_opened; then
    echo "ok: a 5 ms tap of F1 from another process opened the $expected capture endpoints"
else
    fail "after a 5 ms tap of F1, $(unmuted_calls) SetMute(FALSE) calls, expected $expected or more"
fi

# --- 3. a second instance refuses to run -------------------------------------------------------------------

WINEDEBUG=-all "$wine" "$exe" </dev/null >"$work/second.log" 2>&1 &
second=$!
own_process "$second" tarvik

if box=$(wait_for_window 300 '^Error$'); then
    echo "ok: the second instance shows a box titled \"Error\""
    # Return presses the box's OK button.
    activate_window "$box" "the Error box" && xdo "close the Error box with Return" key Return
else
    fail "no box titled \"Error\" appeared"
fi

ended() { ! alive "$1"; }
if wait_for 150 ended "$second"; then
    wait "$second"
    status=$?
    if ((status == 1)); then
        echo "ok: the second instance exited with 1 once the box was closed"
    else
        fail "the second instance exited with $status, not 1"
    fi
else
    fail "the second instance is still running after its box was closed"
fi

if stays_alive "$first" 10; then
    echo "ok: the first instance still runs"
else
    fail "the first instance ended when the second one started"
fi

if ((failures > 0)); then
    echo "--- first instance's output (last 40 lines) ---" >&2
    tail -n 40 "$work/first.log" >&2
    echo "--- second instance's output ---" >&2
    cat "$work/second.log" >&2
    exit 1
fi
echo "PASS"
