#!/usr/bin/env bash
# A hotkey recorded in the settings dialog from the keyboard is saved to the settings file and works at once:
# "Settings", the toggle row's "Record", ctrl+F2 pressed anywhere, "Save & Apply"; then ctrl+F2 opens and
# closes the microphones.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
# shellcheck source=lib-settings-recording.sh
source "$(dirname "$0")/lib-settings-recording.sh"
start_session

open_settings_dialog
# The recording listens for the keyboard on its own X connection, opened when it starts and closed once it
# has a combination: the program's sockets show both.
sockets_before=$(sockets_of_program)
recording_listens() { (($(sockets_of_program) > sockets_before)); }
recording_done() { (($(sockets_of_program) <= sockets_before)); }
click_toggle_record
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
save_and_toggle_with_ctrl_f2
note "PASS"
