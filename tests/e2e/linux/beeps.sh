#!/usr/bin/env bash
# With play_sounds on, the start sounds a 300 Hz beep and opening the microphones a 750 Hz one, heard on the
# session's speaker; with it off, nothing sounds.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
command -v parec >/dev/null && command -v sox >/dev/null || { echo "SKIP: parec or sox missing"; exit "$SKIP"; }
start_session

PAREC_PID=
RECORDING=
BYTES_PER_SECOND=$((44100 * 2 * 2))
# Records the speaker's monitor into $1 until stop_recording.
start_recording() {
    RECORDING=$1
    parec -d spk.monitor --latency-msec=10 --format=s16le --rate=44100 --channels=2 >"$RECORDING" &
    PAREC_PID=$!
    own_process "$PAREC_PID" parec
    wait_for "the recorder is connected" 3000 is_sound_client "$PAREC_PID"
}
recorded_at_least() { (($(stat -c %s "$RECORDING") >= $1)); }
# The server's null sink hands out what it played with a latency of up to 2 s: the recording is complete once
# 2.5 s more of the speaker's sound have reached the file. SIGTERM, not SIGINT: a script's background jobs
# ignore SIGINT. parec has written what it got by then.
stop_recording() {
    local enough=$(($(stat -c %s "$RECORDING") + BYTES_PER_SECOND * 5 / 2))
    wait_for "2.5 s more of the speaker's sound are recorded" 10000 recorded_at_least "$enough"
    kill -TERM "$PAREC_PID"
    wait "$PAREC_PID" 2>/dev/null || true
}
# One channel: sox estimates the frequency of interleaved stereo wrongly.
stat_of() { sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n remix 1 stat 2>&1; }
loudest() { stat_of "$1" | awk '/Maximum amplitude/ { print $3 }'; }
frequency() { stat_of "$1" | awk '/Rough.*frequency/ { print $3 }'; }
near() { awk -v value="$1" -v target="$2" 'BEGIN { exit !(value > target * 0.9 && value < target * 1.1) }'; }

# A null sink renders far ahead the first time it plays and can swallow or overlap what comes then: half a
# second of silence through it first.
sox -n -t raw -r 44100 -e signed -b 16 -c 2 - trim 0 0.5 |
    pacat --raw --format=s16le --rate=44100 --channels=2 -d spk || fail "could not play through the speaker"

printf '{"play_sounds": true, "show_osd": false}' >"$SETTINGS_FILE"
start_recording "$SESSION_DIR/start.raw"
start_tarvik
wait_for "all microphones muted at start" 5000 microphones_are yes
stop_recording
start_frequency=$(frequency "$SESSION_DIR/start.raw")
near "$start_frequency" 300 || fail "the start should sound 300 Hz, heard ${start_frequency} Hz"
note "start beep: ${start_frequency} Hz"

start_recording "$SESSION_DIR/unmute.raw"
press F1
wait_for "F1 opens the microphones" 1000 microphones_are no
stop_recording
unmute_frequency=$(frequency "$SESSION_DIR/unmute.raw")
near "$unmute_frequency" 750 || fail "opening should sound 750 Hz, heard ${unmute_frequency} Hz"
note "unmute beep: ${unmute_frequency} Hz"

kill -KILL "$TARVIK_PID"
wait "$TARVIK_PID" 2>/dev/null || true
printf '{"play_sounds": false, "show_osd": false}' >"$SETTINGS_FILE"
start_recording "$SESSION_DIR/silent.raw"
start_tarvik
wait_for "the program reaches the sound server" 5000 is_sound_client "$TARVIK_PID"
press F1
wait_for "F1 opens the microphones" 1000 microphones_are no
stop_recording
peak=$(loudest "$SESSION_DIR/silent.raw")
awk -v peak="$peak" 'BEGIN { exit !(peak < 0.01) }' || fail "nothing should sound with play_sounds off, peak $peak"
note "PASS"
