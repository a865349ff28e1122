#!/usr/bin/env bash
# On a Wayland desktop the hotkeys come through the desktop's global-shortcuts portal (KDE's backend here, on
# the X display): the bound shortcuts toggle and push-to-talk, the keys the X server reports count no more,
# when the portal dies while push-to-talk is held the microphones are muted, and once it is back the same
# keys work again.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session
# shellcheck source=lib-portal.sh
source "$(dirname "$0")/lib-portal.sh"
start_portal

# What makes the program take the session for Wayland; Qt draws through the X display all the same.
export XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=xcb
echo '{"hotkey": "f1", "ptt_hotkey": "v", "ptt_mode": true}' >"$SETTINGS_FILE"
start_tarvik
log="$SESSION_DIR/tarvik-$((${#TARVIK_PIDS[@]} - 1)).log"
wait_for "all microphones muted at start" 5000 microphones_are yes
said_portal() { grep -qF "Tarvik: hotkeys through the desktop's global-shortcuts portal" "$log"; }
wait_for "the start line names the portal" 5000 said_portal

# The user's choice in the desktop's settings: F9 toggles, F10 is push-to-talk.
assign_shortcut toggle 0x01000038
assign_shortcut push-to-talk 0x01000039

press F1
holds_for 300 microphones_are yes || fail "F1 through the X server toggled although the portal has the hotkeys"

xdo "tap F9" key F9
wait_for "a tap of the toggle shortcut opens the microphones" 1000 microphones_are no
xdo "tap F9" key F9
wait_for "the next tap closes them" 1000 microphones_are yes

xdo "hold F10" keydown F10
wait_for "holding the push-to-talk shortcut opens the microphones" 1000 microphones_are no
holds_for 1500 microphones_are no || fail "the microphones closed while F10 was held (through its repeats)"
xdo "release F10" keyup F10
wait_for "releasing it closes them" 1000 microphones_are yes

xdo "hold F10" keydown F10
wait_for "push-to-talk held again" 1000 microphones_are no
kill_portal
wait_for "the portal's end counts as a release" 1000 microphones_are yes
xdo "release F10" keyup F10

# The portal comes back: the program binds again, and the desktop still has the keys the user gave.
start_portal_process
tap_opens() {
    xdo "tap F9" key F9
    sleep 0.3
    microphones_are no
}
wait_for "F9 toggles again once the portal is back" 10000 tap_opens
xdo "tap F9" key F9
wait_for "and closes them again" 1000 microphones_are yes
note "PASS"
