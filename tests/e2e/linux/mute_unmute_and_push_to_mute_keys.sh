#!/usr/bin/env bash
# The mute hotkey clears the latch and the unmute hotkey sets it, in both modes; push-to-mute mutes latched
# microphones while held and gives them back on release.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

echo '{"mute_hotkey": "f5", "unmute_hotkey": "ctrl+f6", "ptm_hotkey": "f7"}' >"$SETTINGS_FILE"
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes

xdo "press ctrl+f6" key ctrl+F6
wait_for "the unmute hotkey opens the microphones" 1000 microphones_are no
xdo "press ctrl+f6 again" key ctrl+F6
holds_for 300 microphones_are no || fail "a second unmute press closed them: it must set the latch, not invert it"

xdo "hold f7" keydown F7
wait_for "holding push-to-mute mutes the latched microphones" 1000 microphones_are yes
holds_for 300 microphones_are yes || fail "the microphones opened while push-to-mute was still held"
xdo "release f7" keyup F7
wait_for "releasing push-to-mute gives them back to the latch" 1000 microphones_are no

press F5
wait_for "the mute hotkey mutes them" 1000 microphones_are yes
press F5
holds_for 300 microphones_are yes || fail "a second mute press opened them"
press F1
wait_for "the toggle still opens them after the mute hotkey cleared the latch" 1000 microphones_are no
press F1
wait_for "and closes them again" 1000 microphones_are yes

# Push-to-talk mode: the same keys act on the latch there too. The microphones are left open, so that the
# next start's mute shows that it is up.
xdo "press ctrl+f6" key ctrl+F6
wait_for "open before the restart" 1000 microphones_are no
echo '{"ptt_mode": true, "mute_hotkey": "f5", "unmute_hotkey": "ctrl+f6", "ptm_hotkey": "f7"}' >"$SETTINGS_FILE"
kill -KILL "$TARVIK_PID"
wait "$TARVIK_PID" 2>/dev/null || true
start_tarvik
wait_for "muted at the second start" 5000 microphones_are yes
xdo "hold v" keydown v
wait_for "push-to-talk opens them" 1000 microphones_are no
xdo "hold f7 too" keydown F7
wait_for "push-to-mute wins over push-to-talk" 1000 microphones_are yes
xdo "release f7" keyup F7
wait_for "back to push-to-talk while v is held" 1000 microphones_are no
xdo "release v" keyup v
wait_for "releasing v closes them" 1000 microphones_are yes
xdo "press ctrl+f6" key ctrl+F6
wait_for "the unmute hotkey latches them open in push-to-talk mode" 1000 microphones_are no
press F5
wait_for "the mute hotkey closes them in push-to-talk mode" 1000 microphones_are yes
note "PASS"
