#!/usr/bin/env bash
# Mouse buttons as hotkeys: the back button toggles the microphones, Ctrl with the forward button is the
# push-to-talk key; moving the mouse and the left and right buttons change nothing.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

echo '{"hotkey": "mouse back", "ptt_hotkey": "ctrl+mouse forward", "ptt_mode": true}' >"$SETTINGS_FILE"
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes

xdo "move the mouse and click left and right" mousemove_relative 40 30 click 1 click 3 mousemove_relative -- -20 10
holds_for 300 microphones_are yes || fail "motion or the left and right buttons opened the microphones"

xdo "click the back button" click 8
wait_for "the back button opens the microphones" 1000 microphones_are no
xdo "click the back button again" click 8
wait_for "and closes them again" 1000 microphones_are yes

xdo "hold ctrl" keydown Control_L
xdo "hold the forward button" mousedown 9
wait_for "ctrl+forward held opens them" 1000 microphones_are no
xdo "move while held" mousemove_relative 5 5
holds_for 300 microphones_are no || fail "the microphones closed while ctrl+forward was still held"
xdo "release the forward button" mouseup 9
wait_for "releasing the button closes them" 1000 microphones_are yes
xdo "release ctrl" keyup Control_L
note "PASS"
