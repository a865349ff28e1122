# shellcheck shell=bash
# Shared by the tests of recording a hotkey in the settings dialog: open "Settings", start the toggle row's
# recording, save, and check that the recorded ctrl+F2 was saved and toggles the microphones at once. Sourced
# after lib-session.sh, not run.

# Where the controls are, in each window's inner area (the layout's figures with this session's fonts; see
# build/screenshots/linux-*.png from scripts/screenshots.sh).
SETTINGS_BUTTON=(100 233)
TOGGLE_RECORD_BUTTON=(390 76)
SAVE_BUTTON=(225 345)

click_at() { xdo "click at $2,$3 in window $1" mousemove --window "$1" "$2" "$3" click 1; }
settings_shown() { [[ -n $(visible_window Settings) ]]; }
settings_hidden() { ! settings_shown; }
saved_hotkey_is() { grep -q "\"hotkey\": \"$1\"" "$SETTINGS_FILE" 2>/dev/null; }
chord() {
    xdo "hold ctrl+F2" keydown ctrl keydown F2
    sleep 0.06
    xdo "release ctrl+F2" keyup F2 keyup ctrl
}
# The program's open sockets: a recording that reads the whole keyboard has an X connection of its own.
sockets_of_program() { find "/proc/$TARVIK_PID/fd" -lname 'socket:*' 2>/dev/null | wc -l; }

# Starts the program and opens its settings dialog, whose window is left in $DIALOG.
open_settings_dialog() {
    start_tarvik
    local main
    main=$(wait_for_window "the main window shows" 5000 Tarvik)
    wait_for "all microphones muted at start" 5000 microphones_are yes
    click_at "$main" "${SETTINGS_BUTTON[@]}"
    DIALOG=$(wait_for_window "Settings opens the dialog" 3000 Settings)
}

click_toggle_record() { click_at "$DIALOG" "${TOGGLE_RECORD_BUTTON[@]}"; }

# Saves, and checks that ctrl+F2 took the toggle hotkey's place.
save_and_toggle_with_ctrl_f2() {
    click_at "$DIALOG" "${SAVE_BUTTON[@]}"
    wait_for "Save & Apply closes the dialog" 3000 settings_hidden
    wait_for "the recorded hotkey is saved" 2000 saved_hotkey_is "ctrl+f2"

    chord
    wait_for "the recorded hotkey opens the microphones at once" 1000 microphones_are no
    press F1
    holds_for 300 microphones_are no || fail "the old hotkey still toggles"
    chord
    wait_for "the recorded hotkey closes them again" 1000 microphones_are yes
    is_alive "$TARVIK_PID" || fail "the program ended"
}
