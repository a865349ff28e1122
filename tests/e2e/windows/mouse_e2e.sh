#!/bin/bash
# Tarvik.exe under Wine with a mouse button as the toggle hotkey ("mouse back"), in a private session:
# moving the mouse leaves the capture endpoints muted, a 5 ms click of the back button from another Wine
# process opens them. Wine keeps endpoint mutes inside the process, so the mutes are read from Wine's trace
# of the Core Audio calls (WINEDEBUG=+mmdevapi).
# Usage: mouse_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>

set -u

exe=${1:?usage: mouse_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>}
exe=$(realpath "$exe") || exit 2
tap_key=${2:?usage: mouse_e2e.sh <path to Tarvik.exe> <path to tap_key.exe>}
tap_key=$(realpath "$tap_key") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start --audio pulse || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

printf '%s' '{"hotkey": "mouse back"}' >"$WINEPREFIX/drive_c/users/$(id -un)/.deverer_config.json"
WINEDEBUG=-all,+mmdevapi "$wine" "$exe" </dev/null >"$work/mouse.log" 2>&1 &
program=$!
own_process "$program" tarvik

calls() { grep -c "AEV_SetMute .*->($1," "$work/mouse.log"; }
muted_at_start() { (($(calls 1) >= 2)); }
wait_for 150 muted_at_start || fail "the endpoints were not muted at start: $(tail -n 5 "$work/mouse.log")"
# The start's walk ends with the default endpoint; what it muted is settled once the count stays.
settled=$(calls 1)
for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.5
    ((settled == $(calls 1))) && break
    settled=$(calls 1)
done

"$wine" "$tap_key" move 500 </dev/null >/dev/null 2>&1 || fail "the mouse could not be moved"
"$wine" "$tap_key" 4 </dev/null >/dev/null 2>&1 || fail "the middle button could not be clicked"
sleep 1
(($(calls 0) == 0)) || fail "moving the mouse or a middle click opened $(calls 0) endpoints"
echo "ok: motion and the middle button left the endpoints muted"

opened() { (($(calls 0) >= 2)); }
"$wine" "$tap_key" 5 </dev/null >/dev/null 2>&1 || fail "the back button could not be clicked"
if wait_for 100 opened; then
    echo "ok: a 5 ms click of the back button opened the endpoints"
else
    fail "after a click of the back button, $(calls 0) SetMute(FALSE) calls"
fi
alive "$program" || fail "the program ended: $(tail -n 5 "$work/mouse.log")"

if ((failures > 0)); then
    echo "--- the program's output (last 40 lines) ---" >&2
    tail -n 40 "$work/mouse.log" >&2
    exit 1
fi
echo "PASS"
