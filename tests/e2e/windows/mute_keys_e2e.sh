#!/bin/bash
# End-to-end test of the mute and unmute hotkeys under Wine, in a private session (display, window manager,
# Wine prefix, HOME and a PulseAudio server with fake microphones, all its own): with "mute_hotkey" f5 and
# "unmute_hotkey" f6 set, a 5 ms tap of F6 sent from another Wine process opens the capture endpoints and a
# second one leaves them open; a tap of F5 mutes them and a second one leaves them muted.
# Usage: mute_keys_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>
# Wine keeps endpoint mutes inside the process, so the endpoints' part is read from Wine's own trace of the
# running instance's Core Audio calls (WINEDEBUG=+mmdevapi), and the state from `Tarvik.exe --status`.

set -u

exe=${1:?usage: mute_keys_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>}
exe=$(realpath "$exe") || exit 2
tap_key=${2:?usage: mute_keys_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>}
tap_key=$(realpath "$tap_key") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start --audio pulse || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

# The state the running instance reports ("muted" or "open"), carriage returns dropped; nothing when it does
# not answer.
status_of_instance() {
    WINEDEBUG=-all timeout 30 "$wine" "$exe" --status </dev/null 2>/dev/null | tr -d '\r'
}
reports() { [[ $(status_of_instance) == "$1" ]]; }

printf '%s' '{"start_minimized": true, "mute_hotkey": "f5", "unmute_hotkey": "f6"}' \
    >"$WINEPREFIX/drive_c/users/$(id -un)/.deverer_config.json"
WINEDEBUG=-all,+mmdevapi "$wine" "$exe" </dev/null >"$work/first.log" 2>&1 &
first=$!
own_process "$first" tarvik

if wait_for 300 reports muted; then
    echo "ok: the running instance reports muted"
else
    fail "the running instance never answered --status with muted"
fi

set_mute_calls() { grep -c "AEV_SetMute .*->($1," "$work/first.log"; }
more_set_mute_calls() { (($(set_mute_calls "$1") > $2)); }

# Key (VK_F5 = 116, VK_F6 = 117), the state it leaves, and the SetMute argument the endpoints get when the
# state changes ("-" where it does not).
steps=(
    "117 F6 open 0"
    "117 F6 open -"
    "116 F5 muted 1"
    "116 F5 muted -"
    "117 F6 open 0"
)
for step in "${steps[@]}"; do
    read -r code name expected applied <<<"$step"
    [[ $applied != - ]] && before=$(set_mute_calls "$applied")
    "$wine" "$tap_key" "$code" </dev/null >/dev/null 2>&1 || fail "$name could not be sent"
    if wait_for 50 reports "$expected"; then
        echo "ok: a 5 ms tap of $name left the microphones $expected"
    else
        fail "after a tap of $name, --status gave '$(status_of_instance)', expected '$expected'"
    fi
    if [[ $applied != - ]] && ! wait_for 50 more_set_mute_calls "$applied" "$before"; then
        fail "a tap of $name: no SetMute($applied) reached the endpoints"
    fi
done
alive "$first" || fail "the instance ended early: $(tail -n 5 "$work/first.log")"

if ((failures > 0)); then
    echo "--- the instance's output (last 40 lines) ---" >&2
    tail -n 40 "$work/first.log" >&2
    exit 1
fi
echo "PASS"
