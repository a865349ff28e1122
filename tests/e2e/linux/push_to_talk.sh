#!/usr/bin/env bash
# In push-to-talk mode the microphones are open exactly while the push-to-talk key is held; the toggle
# hotkey still latches them open.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

echo '{"ptt_mode": true}' >"$SETTINGS_FILE"
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes

xdo "hold v" keydown v
wait_for "holding v opens the microphones" 1000 microphones_are no
holds_for 300 microphones_are no || fail "the microphones closed while v was still held"
xdo "release v" keyup v
wait_for "releasing v closes them" 1000 microphones_are yes

press F1
wait_for "F1 latches them open in push-to-talk mode" 1000 microphones_are no
press v
holds_for 300 microphones_are no || fail "a push-to-talk press closed latched microphones"
press F1
wait_for "the next F1 returns to push-to-talk" 1000 microphones_are yes
note "PASS"
