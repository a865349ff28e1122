#!/usr/bin/env bash
# In push-to-talk mode a tap of the push-to-talk key latches the microphones open and the next tap closes
# them; a longer press is push-to-talk, and its release closes them after the release delay, no sooner and
# at most 20 ms later.
# Sound servers: pulseaudio pipewire
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

readonly DELAY_MS=300
echo "{\"ptt_mode\": true, \"ptt_release_delay_ms\": $DELAY_MS, \"ptt_tap_toggles\": true}" >"$SETTINGS_FILE"

# The sound server's change notices, each stamped with its arrival in ms: a shell poll of pactl takes
# longer than the 20 ms the release delay is allowed to overrun. Reading the time in the shell itself (no
# subprocess per line) keeps the stamp within about a millisecond of the notice.
stamp_lines() {
    local line stamp
    while IFS= read -r line; do
        stamp=${EPOCHREALTIME//[!0-9]/}
        echo "$((10#$stamp / 1000)) $line"
    done
}
NOTICES=$SESSION_DIR/source-notices
exec {notices_fd}> >(stamp_lines >"$NOTICES")
own_process $! notice-stamps
stdbuf -oL pactl subscribe >&"$notices_fd" &
own_process $! pactl-subscribe

start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes

xdo "tap v for 5 ms" keydown v sleep 0.005 keyup v
wait_for "a tap latches the microphones open" 1000 microphones_are no
holds_for $((DELAY_MS + 200)) microphones_are no || fail "the microphones closed after a tap: it must latch"
xdo "tap v for 5 ms again" keydown v sleep 0.005 keyup v
wait_for "the next tap closes them" 1000 microphones_are yes

# One xdotool holds the key for exactly 500 ms (longer than a tap; --delay 0: none of its own after each
# key), so that the release's moment is known from the opening's notice, stamped the same way as the
# closing's: what the two notices' stamps lose cancels out.
from=$(now_ms)
xdo "hold v for 500 ms" keydown --delay 0 v sleep 0.5 keyup --delay 0 v
wait_for "the release closes them after the delay" 3000 microphones_are yes
source_notice_after() { awk -v from="$1" '$1 >= from && /on source/ { print $1; exit }' "$NOTICES"; }
opened_at=$(source_notice_after "$from")
[[ -n $opened_at ]] || fail "no source notice of the opening: $(cat "$NOTICES")"
closed_at=$(source_notice_after $((opened_at + 500)))
[[ -n $closed_at ]] || fail "no source notice of the closing: $(cat "$NOTICES")"
closed_after=$((closed_at - opened_at - 500))
note "closed ${closed_after} ms after the release (release delay ${DELAY_MS} ms)"
((closed_after >= DELAY_MS)) || fail "closed before the delay ended"
((closed_after <= DELAY_MS + 20)) || fail "closed more than 20 ms after the delay"
note "PASS"
