#!/usr/bin/env bash
# With no microphone, the default source is the speaker's monitor. The program leaves it as it is: at start,
# when a microphone shows up, and whichever way the hotkey sets the microphones.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
TARVIK_SESSION_MICROPHONES=none start_session
# shellcheck disable=SC2034  # read by microphones_are
MICROPHONES=(mic1)

default_source=$(pactl info | sed -n 's/^Default Source: //p')
[[ $default_source == spk.monitor ]] || fail "the default source is $default_source, not the speaker's monitor"
monitor_was=$(mute_of spk.monitor)
monitor_unchanged() { [[ $(mute_of spk.monitor) == "$monitor_was" ]]; }

start_tarvik
wait_for "the program connects to the sound server" 5000 is_sound_client "$TARVIK_PID"
holds_for 300 monitor_unchanged || fail "the monitor's mute changed at start"

add_microphone mic1
wait_for "a microphone that shows up is muted" 1000 microphones_are yes
monitor_unchanged || fail "the monitor's mute changed when a microphone showed up"
press F1
wait_for "F1 opens the microphone" 1000 microphones_are no
monitor_unchanged || fail "the monitor's mute changed when the microphone opened"
press F1
wait_for "a second F1 closes it" 1000 microphones_are yes
holds_for 200 monitor_unchanged || fail "the monitor's mute changed when the microphone closed"
is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
