#!/usr/bin/env bash
# The sound server restarts under the running program (a crash, an update): the new server's microphones come
# up open and are muted again, and the toggle hotkey drives them as it drove the old ones. The speaker's
# monitor, the new server's default source until its microphones are back, is never touched.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes

restarting=$(now_ms)
restart_sound
restarted=$(now_ms)
wait_for "the new server's microphones are muted" 3000 microphones_are yes
note "restart of the sound server (until its microphones are back): $((restarted - restarting)) ms;" \
    "its microphones muted $(($(now_ms) - restarted)) ms later (includes polling with pactl)"

press F1
wait_for "F1 opens the new server's microphones" 1000 microphones_are no
press F1
wait_for "a second F1 closes them again" 1000 microphones_are yes
[[ $(mute_of spk.monitor) == no ]] || fail "the speaker's monitor was muted"
is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
