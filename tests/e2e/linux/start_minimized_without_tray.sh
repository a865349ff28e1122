#!/usr/bin/env bash
# With start_minimized on but no notification area to start in, the main window shows anyway and a box says
# why; closing the window then minimises it rather than hiding it where nothing could bring it back.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
TARVIK_SESSION_TRAY=none start_session

# The window manager's state of the main window, mapped or not: "Normal", "Iconic", or blank.
main_window_state() {
    local window
    for window in $(xdotool search --name '^Tarvik$' 2>/dev/null || true); do
        xprop -id "$window" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p'
    done | head -n 1
}
main_window_iconic() { [[ $(main_window_state) == Iconic ]]; }
no_tray_box_shown() { [[ -n $(visible_window "No System Tray") ]]; }

printf '{"start_minimized": true}' >"$SETTINGS_FILE"
start_tarvik
wait_for "the program comes up with its window shown and the microphones muted" 5000 \
    eval 'main_window_shown && microphones_are yes'
box=$(wait_for_window "a box says there is no system tray" 3000 "No System Tray")
activate_window "$box" "the box about the system tray"
xdo "close the box about the system tray with Return" key Return
wait_for "the box closes" 2000 eval '! no_tray_box_shown'

close_main_window
wait_for "closing the window minimises it" 2000 main_window_iconic
is_alive "$TARVIK_PID" || fail "the program ended on close"
note "PASS"
