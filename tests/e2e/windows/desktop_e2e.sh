#!/bin/bash
# End-to-end test of Tarvik.exe's windows under Wine, in a private session (display, window manager, Wine
# prefix and HOME, all its own):
#   1. the main window, found by its title "Tarvik", has a 360 x 330 client area;
#   2. the settings dialog refuses an empty toggle hotkey with a box titled "Error";
#   3. "Exit" ends the process with 0;
#   4. with run_on_startup on, a start writes the Run value "Tarvik" with the quoted path of the exe; with it
#      off, a start removes it.
# Usage: desktop_e2e.sh <path to Tarvik.exe>
# Controls are clicked by their place in the client area: the layout's figures at 96 DPI with the font Wine
# substitutes for Segoe UI (see build/screenshots/windows-*.png from scripts/screenshots-windows.sh).

set -u

exe=${1:?usage: desktop_e2e.sh <path to Tarvik.exe>}
exe=$(realpath "$exe") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

# Where the controls are, in client coordinates.
SETTINGS_BUTTON=(102 236)
EXIT_BUTTON=(257 236)
TOGGLE_ENTRY=(236 78)
SAVE_BUTTON=(225 329)

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

"$wine" "$exe" </dev/null >"$work/app.log" 2>&1 &
app=$!
own_process "$app" tarvik

# --- 1. the main window -------------------------------------------------------------------------------------

if main=$(wait_for_window 300 '^Tarvik$'); then
    size=$(xwininfo -id "$main" 2>/dev/null | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }')
    if [[ $size == 360x330 ]]; then
        echo "ok: the main window \"Tarvik\" has a 360x330 client area"
    else
        fail "the main window's client area is $size, not 360x330"
    fi
else
    fail "no visible window titled \"Tarvik\""
    exit 1
fi

# --- 2. the settings dialog's warning ----------------------------------------------------------------------

click_in "click Settings" "$main" "${SETTINGS_BUTTON[@]}"
if dialog=$(wait_for_window 100 '^Settings$'); then
    click_in "click the toggle hotkey's entry" "$dialog" "${TOGGLE_ENTRY[@]}"
    # Wine's EDIT has no Ctrl+A: the default "f1" goes key by key.
    xdo "clear the toggle hotkey" key End BackSpace BackSpace BackSpace BackSpace
    click_in "click Save" "$dialog" "${SAVE_BUTTON[@]}"
    if box=$(wait_for_window 100 '^Error$'); then
        echo "ok: saving an empty toggle hotkey shows a box titled \"Error\""
        # Return presses its OK button.
        activate_window "$box" "the Error box" && xdo "close the Error box with Return" key Return
        wait_for 50 gone '^Error$' || fail "the box did not close"
    else
        fail "no box titled \"Error\" after saving an empty toggle hotkey"
    fi
    # The dialog has the focus again; its close control asks the program to close it.
    xdo "close the Settings dialog with Alt+F4" key alt+F4
    wait_for 50 gone '^Settings$' || fail "the dialog did not close"
else
    fail "\"Settings\" opened no dialog"
fi

# --- 3. Exit -----------------------------------------------------------------------------------------------

click_in "click Exit" "$main" "${EXIT_BUTTON[@]}"
ended() { ! alive "$1"; }
if wait_for 100 ended "$app"; then
    wait "$app"
    status=$?
    if ((status == 0)); then
        echo "ok: \"Exit\" ended the program with 0"
    else
        fail "\"Exit\" ended the program with $status, not 0"
    fi
else
    fail "the program still runs after \"Exit\""
fi

# --- 4. run at login ---------------------------------------------------------------------------------------

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
settings_file="$WINEPREFIX/drive_c/users/$(id -un)/.deverer_config.json"
run_value() { "$wine" reg query "$run_key" /v Tarvik 2>/dev/null | tr -d '\r' | awk '$1 == "Tarvik" { $1 = $2 = ""; print substr($0, 3) }'; }
run_value_present() { [[ -n $(run_value) ]]; }
run_value_absent() { [[ -z $(run_value) ]]; }
# Starts the program with the given settings and waits for its window, so its start order has run.
start_with_settings() {
    printf '%s' "$1" >"$settings_file"
    "$wine" "$exe" </dev/null >>"$work/app.log" 2>&1 &
    app=$!
    own_process "$app" tarvik
    wait_for 300 visible_window '^Tarvik$'
}
stop_app() {
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    wait_for 100 gone '^Tarvik$'
}

start_with_settings '{"run_on_startup": true, "show_osd": false}' || fail "no main window with run_on_startup on"
if wait_for 50 run_value_present; then
    value=$(run_value)
    if [[ $value == '"'*'Tarvik.exe"' && $value != *' "' ]]; then
        echo "ok: the Run value holds the quoted path of the exe: $value"
    else
        fail "the Run value should be the quoted path of the exe, not: $value"
    fi
else
    fail "no Run value with run_on_startup on"
fi
stop_app
start_with_settings '{"run_on_startup": false, "show_osd": false}' || fail "no main window with run_on_startup off"
if wait_for 50 run_value_absent; then
    echo "ok: a start with run_on_startup off removes the Run value"
else
    fail "the Run value is still there with run_on_startup off"
fi
stop_app

if ((failures > 0)); then
    echo "--- the program's output (last 40 lines) ---" >&2
    tail -n 40 "$work/app.log" >&2
    exit 1
fi
echo "PASS"
