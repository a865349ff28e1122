#!/usr/bin/env bash
# Every change of state opens one OSD window, 200 x 40, centred at the bottom of the screen, for about 1.5 s.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

start_tarvik
wait_for "the status reads MUTED" 5000 status_is_muted
# The OSD of the start closes on its own first.
no_osd() { [[ -z $(windows_of_type UTILITY) ]]; }
wait_for "the start's OSD closes" 3000 no_osd

read -r screen_width screen_height < <(xwininfo -root | awk '$1 == "Width:" { w = $2 } $1 == "Height:" { h = $2 } END { print w, h }')
expected_position="$((screen_width / 2 - 100)) $((screen_height - 120))"

# Exactly one OSD, with its size and position taken in the same look: on a loaded machine a second look may
# come after the OSD's 1.5 s are over.
one_osd() {
    local windows
    windows=$(windows_of_type UTILITY)
    [[ -n $windows && $windows != *$'\n'* ]] || return 1
    osd_size=$(window_size "$windows")
    osd_position=$(window_position "$windows")
    [[ $osd_size == *[0-9]* && $osd_position == *[0-9]* ]]
}
# The OSD cannot open before the key goes down: the time from there to its closing is at least its life.
pressed=$(now_ms)
press F1
wait_for "F1 opens an OSD" 2000 one_osd
[[ $osd_size == "200 40" ]] || fail "the OSD is $osd_size, not 200 40"
[[ $osd_position == "$expected_position" ]] || fail "the OSD is at $osd_position, not $expected_position"
wait_for "the OSD closes" 3000 no_osd
life=$(($(now_ms) - pressed))
note "from the key press to the OSD's closing: $life ms"
((life >= 1500 && life <= 2600)) || fail "the OSD lived $life ms, not about 1500"
note "PASS"
