# shellcheck shell=bash
# Shared by the end-to-end tests: a private headless session, the program under test started in it, and
# ways to look at the microphones and press keys the way a user would. Sourced, not run.
#
# Every process started here is recorded and ended by its PID on exit, newest first; the processes of the
# program under test are recorded in the session too, so that they end with it even when the test is killed
# (the session ends once the test's process is gone). The sound server is the one TARVIK_SOUND_SERVER names
# (pulseaudio, the default, or pipewire); see scripts/headless-session.sh.

set -euo pipefail
export LC_ALL=C  # pactl's answers are read in English

TARVIK=${1:?usage: $0 PATH_TO_TARVIK}
TARVIK=$(realpath "$TARVIK")
REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck source=scripts/lib/session.sh
source "$REPO_ROOT/scripts/lib/session.sh"
MICROPHONES=(mic1 mic2 mic3)
SKIP=77

SESSION_DIR=
TARVIK_PIDS=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() { echo "$*"; }

sound_programs=(pulseaudio)
[[ ${TARVIK_SOUND_SERVER:-} != pipewire ]] || sound_programs=(pipewire wireplumber pipewire-pulse dbus-daemon)
for program in Xvfb openbox xprop xdotool pactl "${sound_programs[@]}"; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit "$SKIP"; }
done

now_ms() { echo $((10#${EPOCHREALTIME//[!0-9]/} / 1000)); }

is_alive() { session_alive "$1"; }

# Makes a process the test started end with the test and with its session.
own_process() {
    TARVIK_PIDS+=("$1")
    session_record "$SESSION_DIR/pids" "$1" "$2"
}

end_session() {
    local i pid
    for ((i = ${#TARVIK_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${TARVIK_PIDS[i]}
        if is_alive "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
    if [[ -n $SESSION_DIR ]]; then
        "$REPO_ROOT/scripts/headless-session.sh" stop "$SESSION_DIR" || true
        rm -rf "$SESSION_DIR"
    fi
}

start_session() {
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-e2e-XXXXXX")
    trap end_session EXIT
    "$REPO_ROOT/scripts/headless-session.sh" start "$SESSION_DIR" || fail "the headless session did not come up"
    # shellcheck disable=SC1091
    source "$SESSION_DIR/env"
    export SETTINGS_FILE=$HOME/.deverer_config.json
    export CRASH_LOG=$HOME/deverer_crash_log.txt
}

# Ends the sound server and starts a fresh one on the same socket, with the same fake microphones, open.
restart_sound() { "$REPO_ROOT/scripts/headless-session.sh" restart-sound "$SESSION_DIR"; }

# Plugs in one more fake microphone named $1.
add_microphone() { "$REPO_ROOT/scripts/headless-session.sh" add-microphone "$SESSION_DIR" "$1"; }

# Starts the program in the background; its PID is left in TARVIK_PID and its output in $SESSION_DIR/tarvik-N.log.
start_tarvik() {
    local log="$SESSION_DIR/tarvik-${#TARVIK_PIDS[@]}.log"
    "$TARVIK" >"$log" 2>&1 &
    TARVIK_PID=$!
    own_process "$TARVIK_PID" tarvik
}

# A second start while one instance runs: it shows the "Error" box and, once the box is closed with Return,
# ends with exit code 1.
expect_second_start_refused() {
    start_tarvik
    REFUSED_PID=$TARVIK_PID
    local box
    box=$(wait_for_window "the second instance shows the Error box" 5000 Error)
    activate_window "$box" "the Error box"
    xdo "close the Error box with Return" key Return
    refused_gone() { ! is_alive "$REFUSED_PID"; }
    wait_for "the second instance ends once its box is closed" 3000 refused_gone
    local code=0
    wait "$REFUSED_PID" || code=$?
    [[ $code -eq 1 ]] || fail "the second instance ended with $code, not 1"
}

# The mute state of the source $1: "yes", "no", or nothing when there is no such source.
mute_of() { session_mute_of "$1"; }

# True when a program with that PID is a client of the sound server.
is_sound_client() {
    pactl list clients | grep -F "application.process.id = \"$1\"" >/dev/null
}

# True when every microphone has the given state ("yes" or "no").
microphones_are() { session_sources_are "$1" "${MICROPHONES[@]}"; }

# Polls until the condition holds; fails the test with `what` after `timeout_ms`.
wait_for() {
    local what=$1 timeout_ms=$2
    shift 2
    local deadline=$(($(now_ms) + timeout_ms))
    until "$@"; do
        (($(now_ms) < deadline)) || fail "$what (not within ${timeout_ms} ms)"
        sleep 0.01
    done
}

# Like wait_for, for a query that prints what it finds (a window's ID): polls until the query prints
# something and prints that, so that the caller goes on with the very answer that ended the wait. A second
# search can come back empty, or find another window, while a window is being mapped again. Use it as
# `x=$(wait_for_result ...)`, never as `local x=$(...)`, which would hide its failure.
wait_for_result() {
    local what=$1 timeout_ms=$2 result=''
    shift 2
    local deadline=$(($(now_ms) + timeout_ms))
    until result=$("$@") && [[ -n $result ]]; do
        (($(now_ms) < deadline)) || fail "$what (not within ${timeout_ms} ms)"
        sleep 0.01
    done
    echo "$result"
}

# True when the condition holds all through the next `span_ms`.
holds_for() {
    local deadline=$(($(now_ms) + $1))
    shift
    while (($(now_ms) < deadline)); do
        "$@" || return 1
        sleep 0.02
    done
}

# Runs xdotool for the step `what` of the test, bounded (--sync waits for the window manager without end).
# An X error (a window gone or not yet there) ends xdotool with an error; under set -e that would end the
# test with no word of what failed, so it fails the test naming the step, after xdotool's own message.
xdo() {
    local what=$1 status=0
    shift
    timeout 10 xdotool "$@" || status=$?
    ((status == 0)) || fail "$what: xdotool $* ended with status $status"
}

# A press a user makes: long enough for a 20 ms poll to see it.
press() {
    xdo "press $1" keydown "$1"
    sleep 0.06
    xdo "release $1" keyup "$1"
}

print_microphones() {
    local mic
    for mic in "${MICROPHONES[@]}"; do
        if [[ $(mute_of "$mic") == yes ]]; then echo "  $mic: muted"; else echo "  $mic: open"; fi
    done
}

# --- The program's windows, as the window system shows them.

# The visible top-level window titled exactly $1; nothing when there is none (xdotool then fails).
visible_window() { { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | head -n 1; }

# The ID of the visible window titled $3 once there is one, polled for up to $2 ms; fails the test with $1.
wait_for_window() { wait_for_result "$1" "$2" visible_window "$3"; }

# Gives the window $1 (described by $2) the focus. A box that has just been shown can be unmapped and mapped
# again while the window manager takes it in, and a request for it then times out or fails: it is asked
# again, for the same window, for up to 3 s; then the test fails naming the window.
activate_window() {
    local window=$1 what=$2 output='' deadline=$(($(now_ms) + 3000))
    until output=$(timeout 2 xdotool windowactivate --sync "$window" 2>&1); do
        (($(now_ms) < deadline)) || fail "could not give $what (window $window) the focus: ${output:-timed out}"
        sleep 0.05
    done
}

main_window_shown() { [[ -n $(visible_window Tarvik) ]]; }
main_window_hidden() { ! main_window_shown; }

# "WIDTH HEIGHT" of a window's inner area; blank when the window is gone. Never without a window: xwininfo
# then waits for someone to click one.
window_size() {
    [[ -n $1 ]] || return 0
    xwininfo -id "$1" 2>/dev/null | awk '$1 == "Width:" { w = $2 } $1 == "Height:" { h = $2 } END { print w, h }'
}

# "X Y" of a window's inner area on the screen, in the same way.
window_position() {
    [[ -n $1 ]] || return 0
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }'
}

# How many pixels of the colour #RRGGBB a region (WxH+X+Y) of a window shows. Bounded: import waits without
# end when the window closes under it.
pixels_of_colour() {
    timeout 10 import -window "$1" -crop "$2" +repage -depth 8 txt:- 2>/dev/null | grep -ci "#$3" || true
}

# The status text's colour, read from the main window's top (the status line): red for "MUTED", green for
# "UNMUTED", nothing for anything else.
status_colour() {
    local window red green
    window=$(visible_window Tarvik)
    [[ -n $window ]] || return 0
    red=$(pixels_of_colour "$window" 300x45+30+25 FF0000)
    green=$(pixels_of_colour "$window" 300x45+30+25 008000)
    if ((red > 20 && green == 0)); then
        echo red
    elif ((green > 20 && red == 0)); then
        echo green
    fi
}
status_is_muted() { [[ $(status_colour) == red ]]; }
status_is_unmuted() { [[ $(status_colour) == green ]]; }

# The visible windows of the program whose _NET_WM_WINDOW_TYPE is $1 (UTILITY for the OSD), one ID a line.
windows_of_type() {
    local window
    for window in $(xdotool search --onlyvisible --pid "$TARVIK_PID" 2>/dev/null); do
        if xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1\b"; then
            echo "$window"
        fi
    done
}

# The program's open popup (the tray menu): the window manager frames every other top-level window and the
# tray embeds the icon, so the only visible windows of the program that sit right on the root window are
# popups. The icon's tooltip is one too: it shows whenever the pointer rests on the icon, and is not a menu.
popup_window() {
    local window
    for window in $(xdotool search --onlyvisible --pid "$TARVIK_PID" 2>/dev/null); do
        if xwininfo -children -id "$window" 2>/dev/null | grep -q '^ *Parent window id: .*(the root window)' &&
            ! xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP; then
            echo "$window"
            return 0
        fi
    done
}
tray_menu_open() { [[ -n $(popup_window) ]]; }
tray_menu_closed() { ! tray_menu_open; }

# The program's icon in the tray: the window the tray host embedded, inside trayer's panel (which also holds
# a 1x1 window of its own).
tray_icon_window() {
    local panel
    panel=$({ xdotool search --classname '^panel$' 2>/dev/null || true; } | head -n 1)
    [[ -n $panel ]] || return 0
    { xwininfo -children -id "$panel" 2>/dev/null || true; } |
        awk '/^ +0x/ && / [0-9]+x[0-9]+\+/ && !/ 1x1\+/ { print $1; exit }'
}
tray_icon_shown() { [[ -n $(tray_icon_window) ]]; }

# Prints what the query $2... finds, asking again for up to 2 s: a search over every window can miss while
# another window (a menu that just closed) goes away. Fails the test with "no $1" when it finds nothing.
found() {
    local what=$1
    shift
    wait_for_result "no $what" 2000 "$@"
}

# Clicks the tray icon with mouse button $1 (1 left, 3 right). Each click lands on another spot of the icon:
# two presses of a button at one spot within the double-click time make a double click, which opens no menu.
TRAY_CLICKS=0
click_tray_icon() {
    local icon spot=$((TRAY_CLICKS++ % 2 * 10 + 4))
    icon=$(found "tray icon" tray_icon_window)
    xdo "click the tray icon" mousemove --window "$icon" "$spot" "$((spot + 4))" click "$1"
}

# What the window system showed of the program, for a failure that depends on the moment.
describe_windows() {
    local window
    echo "pointer: $(xdotool getmouselocation 2>&1); focus: $(xdotool getwindowfocus 2>&1)"
    for window in $(xdotool search --pid "$TARVIK_PID" 2>/dev/null); do
        echo "window $window: $(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left|Width:|Height:|Map State:/' |
            tr -s ' \n' ' ')$(xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | sed 's/.*= */type /')"
    done
}

# Opens the tray menu and runs its item number $1 (1 = the first) with the keyboard.
choose_tray_menu_item() {
    click_tray_icon 3
    local deadline=$(($(now_ms) + 3000))
    until tray_menu_open; do
        (($(now_ms) < deadline)) || { describe_windows >&2; fail "the tray menu opens (not within 3000 ms)"; }
        sleep 0.01
    done
    local i
    for ((i = 0; i < $1; i++)); do xdo "move to the tray menu's item $1" key Down; done
    xdo "choose the tray menu's item $1" key Return
}

# Asks the window manager to close the main window, as Alt+F4 does.
close_main_window() {
    local window
    window=$(found "main window to close" visible_window Tarvik)
    xdo "press Alt+F4 on the main window" windowactivate --sync "$window" key alt+F4
}
