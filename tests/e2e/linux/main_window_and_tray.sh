#!/usr/bin/env bash
# The main window "Tarvik" shows at start with its 360 x 330 inner area and the status "MUTED" in red; closing
# it hides it in the tray; a left click on the tray icon and the menu's "Show" bring it back; the hotkey turns
# the status green; the menu's "Exit" ends the program with status 0.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

started=$(now_ms)
start_tarvik
wait_for "the main window shows" 5000 main_window_shown
note "start to main window shown: $(($(now_ms) - started)) ms"
window=$(found "main window" visible_window Tarvik)
[[ $(window_size "$window") == "360 330" ]] || fail "the inner area is $(window_size "$window"), not 360 330"
wait_for "the status reads MUTED in red" 5000 status_is_muted
note "memory after start: $(awk '/^VmRSS/ { print $2, $3 }' "/proc/$TARVIK_PID/status") resident"
wait_for "the tray icon shows" 5000 tray_icon_shown

press F1
wait_for "the status turns green once F1 opened the microphones" 2000 status_is_unmuted
press F1
wait_for "the status turns red again" 2000 status_is_muted

close_main_window
wait_for "closing hides the window" 2000 main_window_hidden
is_alive "$TARVIK_PID" || fail "closing the window ended the program"

click_tray_icon 1
wait_for "a left click on the tray icon shows the window" 2000 main_window_shown

close_main_window
wait_for "closing hides the window again" 2000 main_window_hidden
choose_tray_menu_item 1
wait_for "the tray menu's Show shows the window" 2000 main_window_shown

choose_tray_menu_item 3
ended_in_time() { ! is_alive "$TARVIK_PID"; }
wait_for "the tray menu's Exit ends the program" 3000 ended_in_time
status=0
wait "$TARVIK_PID" || status=$?
((status == 0)) || fail "the program ended with status $status"
note "PASS"
