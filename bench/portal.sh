#!/usr/bin/env bash
# Measures the reaction to the hotkeys through the desktop's global-shortcuts portal, as a Wayland session's
# user gets it: KDE's portal backend and shortcut daemon on a headless X display (the session of
# tests/e2e/linux/desktop_shortcuts.sh), the program told it runs on Wayland. The probe presses the keys
# through XTest and takes the sound server's change event for the last of the three microphones; the path
# in between is the X server, kglobalaccel5, the KDE backend, xdg-desktop-portal, the session bus and the
# program. Prints p50, p95 and max for the toggle shortcut and for both edges of push-to-talk. Not part of
# the tests.
#
#   bench/portal.sh [--x11] [PRESSES]   PRESSES a mode, 20 unless given; --x11: the same presses on the
#                                       program's own X11 keys (F1, v), no portal, for comparison
#
# Builds the program from the linux preset and the probe from the bench preset. Every process it starts is
# ended by its PID, newest first, however the run ends (tests/e2e/linux/lib-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
PATH_TAKEN=portal
if [[ ${1:-} == --x11 ]]; then
    PATH_TAKEN=x11
    shift
fi
PRESSES=${1:-20}

echo "== building (linux preset: the program; bench preset: the probe)" >&2
[[ -f build/linux/build.ninja ]] || cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target tarvik >/dev/null
[[ -f build/bench/build.ninja ]] || cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target tarvik_probe >/dev/null
PROBE=$PWD/build/bench/bench/tarvik_probe

# shellcheck source=tests/e2e/linux/lib-session.sh
source tests/e2e/linux/lib-session.sh build/linux/tarvik
start_session
echo '{"hotkey": "f1", "ptt_hotkey": "v", "ptt_mode": true}' >"$SETTINGS_FILE"
if [[ $PATH_TAKEN == portal ]]; then
    # shellcheck source=tests/e2e/linux/lib-portal.sh
    source tests/e2e/linux/lib-portal.sh
    start_portal
    export XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=xcb
    start_tarvik
    wait_for "all microphones muted at start" 5000 microphones_are yes
    # The user's choice in the desktop's settings: F9 toggles, F10 is push-to-talk.
    assign_shortcut toggle 0x01000038
    assign_shortcut push-to-talk 0x01000039
    # KGlobalAccel takes the new keys at once; one tap before the figures proves it (and leaves them muted).
    xdotool key F9
    wait_for "the toggle shortcut answers" 2000 microphones_are no
    xdotool key F9
    wait_for "and closes again" 2000 microphones_are yes
    TOGGLE_KEY=F9 PTT_KEY=F10
else
    start_tarvik
    wait_for "all microphones muted at start" 5000 microphones_are yes
    TOGGLE_KEY=F1 PTT_KEY=v
fi

RESULTS=$SESSION_DIR/results
echo "== load $(cut -d' ' -f1 /proc/loadavg)" >&2
"$PROBE" toggle "$TOGGLE_KEY" "$PRESSES" >>"$RESULTS"
"$PROBE" ptt "$PTT_KEY" "$PRESSES" >>"$RESULTS"
python3 - "$RESULTS" "$PATH_TAKEN" <<'SUMMARY'
import collections, sys
sys.path.insert(0, "bench")
from summarise import percentile

values, missed = collections.defaultdict(list), collections.Counter()
for line in open(sys.argv[1]):
    words = line.split()
    if len(words) == 2:
        values[words[0]].append(float(words[1]))
    elif len(words) == 1 and words[0].endswith("_missed"):
        missed[words[0][: -len("_missed")]] += 1
for label in ("toggle", "ptt"):
    data = values[label]
    if data:
        print(f"{sys.argv[2]} reaction {label} ({len(data)} changes): p50 {percentile(data, 0.5):.1f} "
              f"p95 {percentile(data, 0.95):.1f} max {max(data):.1f} ms, {missed[label]} missed")
SUMMARY
