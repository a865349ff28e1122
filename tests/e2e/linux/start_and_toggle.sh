#!/usr/bin/env bash
# At start every microphone is muted; the toggle hotkey opens them all and the next press closes them; a
# microphone plugged in while the program runs gets the current state at once; the idle program costs little.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

microphones_are no || fail "a fresh session's microphones should start open"
started=$(now_ms)
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes
note "start to all microphones muted: $(($(now_ms) - started)) ms (includes polling with pactl)"
[[ $(mute_of spk.monitor) == no ]] || fail "the speaker's monitor was muted"

press F1
wait_for "F1 opens every microphone" 1000 microphones_are no
press F1
wait_for "a second F1 closes them again" 1000 microphones_are yes

plugged=$(now_ms)
add_microphone mic4
mic4_muted() { [[ $(mute_of mic4) == yes ]]; }
wait_for "a microphone plugged in while muted is muted" 1000 mic4_muted
note "plugged-in microphone muted after: $(($(now_ms) - plugged)) ms (includes making it and polling with pactl)"

# The idle loop: 5 s of CPU time as the kernel counts it (utime + stime, fields 14 and 15).
cpu_ticks() {
    local stat fields
    read -r stat <"/proc/$TARVIK_PID/stat"
    read -ra fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}
ticks_per_s=$(getconf CLK_TCK)
before=$(cpu_ticks)
holds_for 5000 is_alive "$TARVIK_PID" || fail "the program ended while idle"
after=$(cpu_ticks)
note "idle CPU over 5 s: $(awk -v t=$((after - before)) -v hz="$ticks_per_s" 'BEGIN { printf "%.1f", t * 100 / (5 * hz) }')% of one core ($((after - before)) ticks of 1/$ticks_per_s s)"

is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
