#!/usr/bin/env bash
# In a Wayland session the program sees no keys outside its own windows, so a hotkey is recorded from the
# settings dialog's own key events. Here the session says Wayland while Qt still draws on this X server: the
# recording opens no keyboard connection of its own, ctrl+F2 typed into the dialog is recorded, saved, and
# toggles the microphones at once (the control loop still reads the X server's keyboard).
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
# shellcheck source=lib-settings-recording.sh
source "$(dirname "$0")/lib-settings-recording.sh"
start_session
export XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=xcb
# This session has no global-shortcuts service, so the program falls back to the X11 keys; the box that says
# so once was seen before, as it would have been by a user, so that it does not stand in front of the window.
state_dir=${XDG_STATE_HOME:-$HOME/.local/state}/tarvik
mkdir -p "$state_dir" && : >"$state_dir/x11-windows-only-hotkeys.shown"

open_settings_dialog
sockets_before=$(sockets_of_program)
click_toggle_record
# Nothing outside shows when the recording thread waits for the dialog's keys; it does within milliseconds
# of the click. A recording that read the whole keyboard would have connected to the X server by now.
sleep 0.3
(($(sockets_of_program) == sockets_before)) || fail "the recording opened a connection of its own"
# The click gave the dialog the focus: the keys go to it.
chord
save_and_toggle_with_ctrl_f2
note "PASS"
