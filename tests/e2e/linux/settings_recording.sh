#!/usr/bin/env bash
# A hotkey recorded in the settings dialog from the keyboard is saved to the settings file and works at once:
# "Settings", the toggle row's "Record", ctrl+F2 pressed anywhere, "Save & Apply"; then ctrl+F2 opens and
# closes the microphones.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

# Where the controls are, in each window's inner area (the layout's figures with this session's fonts; see
# build/screenshots/linux-*.png from scripts/screenshots.sh).
SETTINGS_BUTTON=(100 233)
TOGGLE_RECORD_BUTTON=(390 76)
SAVE_BUTTON=(225 345)

click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1 || fail "could not click in window $1"; }
settings_shown() { [[ -n $(visible_window Settings) ]]; }
settings_hidden() { ! settings_shown; }
saved_hotkey_is() { grep -q "\"hotkey\": \"$1\"" "$SETTINGS_FILE" 2>/dev/null; }
chord() {
    xdotool keydown ctrl keydown F2
    sleep 0.06
    xdotool keyup F2 keyup ctrl
}

start_tarvik
wait_for "the main window shows" 5000 main_window_shown
wait_for "all microphones muted at start" 5000 microphones_are yes
main=$(visible_window Tarvik)

click_at "$main" "${SETTINGS_BUTTON[@]}"
wait_for "Settings opens the dialog" 3000 settings_shown
dialog=$(visible_window Settings)
# The recording listens for the keyboard on its own X connection, opened when it starts and closed once it
# has a combination: the program's sockets show both.
sockets_of_program() { find "/proc/$TARVIK_PID/fd" -lname 'socket:*' 2>/dev/null | wc -l; }
sockets_before=$(sockets_of_program)
recording_listens() { (($(sockets_of_program) > sockets_before)); }
recording_done() { (($(sockets_of_program) <= sockets_before)); }
click_at "$dialog" "${TOGGLE_RECORD_BUTTON[@]}"
wait_for "the recording connects to the X server" 3000 recording_listens
# The connection opens a moment before it asks for the keys: a chord pressed in that moment goes unseen, and
# is pressed once more.
record_chord() {
    chord
    local deadline=$(($(now_ms) + 500))
    until recording_done; do
        (($(now_ms) < deadline)) || return 1
        sleep 0.01
    done
}
for _ in 1 2 3 4 5; do record_chord && break; done
recording_done || fail "the recording never took ctrl+F2"
click_at "$dialog" "${SAVE_BUTTON[@]}"
wait_for "Save & Apply closes the dialog" 3000 settings_hidden
wait_for "the recorded hotkey is saved" 2000 saved_hotkey_is "ctrl+f2"

chord
wait_for "the recorded hotkey opens the microphones at once" 1000 microphones_are no
press F1
holds_for 300 microphones_are no || fail "the old hotkey still toggles"
chord
wait_for "the recorded hotkey closes them again" 1000 microphones_are yes
is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
