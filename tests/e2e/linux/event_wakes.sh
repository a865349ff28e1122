#!/usr/bin/env bash
# The loop runs on events: a tap far shorter than any poll period toggles once, a microphone another program
# opens while muted is muted again at once (and one it mutes while open is left muted), and the idle program
# sleeps, its window hidden or shown.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

echo '{"start_minimized": true}' >"$SETTINGS_FILE"
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes

# Key down and up 5 ms apart, in one xdotool run so that nothing stretches the gap.
tap() { xdo "tap $1 for 5 ms" keydown "$1" sleep 0.005 keyup "$1"; }
tap F1
wait_for "a 5 ms tap of F1 opens every microphone" 1000 microphones_are no
holds_for 200 microphones_are no || fail "the tap toggled more than once"
tap F1
wait_for "a second 5 ms tap closes them" 1000 microphones_are yes

# Muted means muted.
mic2_muted() { [[ $(mute_of mic2) == yes ]]; }
opened=$(now_ms)
pactl set-source-mute mic2 0
wait_for "mic2, opened from outside while muted, is muted again" 100 mic2_muted
note "outside-opened microphone muted again after: $(($(now_ms) - opened)) ms (includes pactl and polling it)"
holds_for 300 mic2_muted || fail "mic2 came open again"

press F1
wait_for "F1 opens every microphone" 1000 microphones_are no
pactl set-source-mute mic2 1
holds_for 300 mic2_muted || fail "a microphone muted from outside while open was opened again"
press F1
wait_for "F1 closes them" 1000 microphones_are yes

# Asleep while nothing happens: the voluntary context switches of all the program's threads over 5 s. A
# 20 ms poll alone makes 250; the bound leaves room for the sound server's and the desktop's own traffic.
context_switches() {
    local total=0 status count
    for status in /proc/"$TARVIK_PID"/task/*/status; do
        count=$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "$status" 2>/dev/null || true)
        total=$((total + ${count:-0}))
    done
    echo "$total"
}
idle_switches() {
    local before after
    sleep 1  # the last change's display and beep settle
    before=$(context_switches)
    sleep 5
    after=$(context_switches)
    echo $((after - before))
}
hidden=$(idle_switches)
note "idle, window hidden: $hidden voluntary context switches in 5 s"
((hidden <= 25)) || fail "the idle program woke $hidden times in 5 s with its window hidden"
xdotool search --onlyvisible --name '^Tarvik$' >/dev/null 2>&1 && fail "the window should be hidden"
is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
