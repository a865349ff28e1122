#!/usr/bin/env bash
# With start_minimized on, the program starts in the tray: the main window never shows.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

printf '{"start_minimized": true}' >"$SETTINGS_FILE"
start_tarvik
# Watched from the start: the window may not show even for a moment.
started=$(now_ms)
until tray_icon_shown && microphones_are yes; do
    main_window_hidden || fail "the main window showed during start"
    (($(now_ms) - started < 5000)) || fail "the program did not come up (tray icon and muted microphones)"
    sleep 0.01
done
holds_for 1000 main_window_hidden || fail "the main window showed"
click_tray_icon 1
wait_for "a left click on the tray icon still shows the window" 2000 main_window_shown
note "PASS"
