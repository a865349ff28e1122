#!/usr/bin/env bash
# Runs Tarvik. On a desktop with an X display and a PulseAudio or PipeWire server it simply starts the program.
# Without one it shows the program at work in a private headless session: three fake microphones, the
# toggle hotkey pressed as a user would press it, and the microphones' state after every step; pictures of
# what the screen showed (the main window muted and unmuted, the on-screen display) go to build/screenshots/.
#
#   scripts/run-demo.sh [PATH_TO_TARVIK]     (default: build/linux/tarvik)
set -euo pipefail
export LC_ALL=C  # pactl's answers are read in English

REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARVIK=$(realpath "${1:-$REPO_ROOT/build/linux/tarvik}")
[[ -x $TARVIK ]] || { echo "run-demo: no program at $TARVIK; build it first" >&2; exit 1; }

# shellcheck source=scripts/lib/desktop.sh
source "$REPO_ROOT/scripts/lib/desktop.sh"
# shellcheck source=scripts/lib/session.sh
source "$REPO_ROOT/scripts/lib/session.sh"
if desktop_usable; then
    exec "$TARVIK"
fi

echo "No X display or no sound server here: showing Tarvik in a private headless session."
SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-demo-XXXXXX")
TARVIK_PID=

end_demo() {
    [[ -z $TARVIK_PID ]] || session_end "$TARVIK_PID"
    "$REPO_ROOT/scripts/headless-session.sh" stop "$SESSION_DIR" || true
    rm -rf "$SESSION_DIR"
}
trap end_demo EXIT

"$REPO_ROOT/scripts/headless-session.sh" start "$SESSION_DIR"
# shellcheck disable=SC1091
source "$SESSION_DIR/env"
echo "Session: X display $DISPLAY, sound server $PULSE_SERVER, home $HOME"

MICROPHONES=(mic1 mic2 mic3)

# Waits (up to 3 s) for every microphone to reach `expected` ("yes" or "no"), then prints each one's state.
show_microphones() {
    local expected=$1 mic tries=0
    until session_sources_are "$expected" "${MICROPHONES[@]}" || ((tries++ >= 300)); do sleep 0.01; done
    for mic in "${MICROPHONES[@]}"; do
        if [[ $(session_mute_of "$mic") == yes ]]; then echo "  $mic: muted"; else echo "  $mic: open"; fi
    done
}

SHOTS=$REPO_ROOT/build/screenshots
mkdir -p "$SHOTS"
can_take_pictures() { command -v import >/dev/null && command -v xdotool >/dev/null; }

# The program's visible window titled $1, or with no title its on-screen display; nothing when there is none.
find_window() {
    local window
    if [[ -n $1 ]]; then
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
        return 0
    fi
    for window in $(xdotool search --onlyvisible --pid "$TARVIK_PID" 2>/dev/null); do
        if xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q UTILITY; then
            echo "$window"
            return 0
        fi
    done
}

# Waits (up to 3 s) for the window find_window names, then saves it as $2 once it shows more than black (its
# content is drawn just after it maps); notes it when the window did not come.
save_window() {
    local title=$1 file=$2 window='' tries=0
    can_take_pictures || return 0
    while [[ -z $window ]] && ((tries++ < 300)); do
        window=$(find_window "$title")
        [[ -n $window ]] || sleep 0.01
    done
    if [[ -z $window ]]; then
        echo "  (no ${title:-on-screen display} window to save)"
        return 0
    fi
    tries=0
    while ((tries++ < 20)); do
        import ${title:+-frame} -window "$window" "$SHOTS/$file" 2>/dev/null || break
        [[ $(convert "$SHOTS/$file" -format '%[max]' info:) != 0 ]] && break
        sleep 0.05
    done
    echo "  saved $SHOTS/$file"
}

# Waits (up to 3 s) until no on-screen display is open, so that the next one is the only one.
wait_for_no_osd() {
    local tries=0
    can_take_pictures || return 0
    while [[ -n $(find_window '') ]] && ((tries++ < 300)); do sleep 0.01; done
}

# An X error would end the demo under set -e without a word: say which key step failed.
press_f1() {
    xdotool keydown F1 || { echo "demo: could not press F1" >&2; exit 1; }
    sleep 0.06  # held long enough for the 20 ms keyboard poll to see it
    xdotool keyup F1 || { echo "demo: could not release F1" >&2; exit 1; }
}

echo "Before Tarvik starts:"
show_microphones no

"$TARVIK" >"$SESSION_DIR/tarvik.log" 2>&1 &
TARVIK_PID=$!
echo "Tarvik started (PID $TARVIK_PID); it mutes every microphone:"
show_microphones yes
save_window Tarvik demo-main-muted.png

wait_for_no_osd
echo "Pressing F1, the toggle hotkey:"
press_f1
save_window '' demo-osd.png
show_microphones no
save_window Tarvik demo-main-unmuted.png

echo "Pressing F1 again:"
press_f1
show_microphones yes

echo "Ending Tarvik and the session; the microphones keep their last state."
if can_take_pictures; then
    echo "Pictures of what the screen showed: $SHOTS/demo-*.png"
fi
