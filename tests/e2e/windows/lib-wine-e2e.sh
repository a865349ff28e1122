# shellcheck shell=bash
# Shared by the scripts that drive Tarvik.exe under Wine in a private session: failures counted, processes
# recorded and ended newest first (the session script ends its own), waits for a condition, and windows found
# by title, given the focus and clicked at a place in their client area. Sourced, not run; sets `wine` and
# `REPO_ROOT`.
#
# The same helpers as the Linux end-to-end library (tests/e2e/linux/lib-session.sh) where they fit, written
# for this one's ways: a failure is counted and the script goes on (no set -e), and waits are in tenths of a
# second.

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
wine=/usr/lib/wine/wine64
# shellcheck source=scripts/lib/session.sh
source "$REPO_ROOT/scripts/lib/session.sh"

# Processes the script starts itself, as "PID START_TIME".
started=()
failures=0

# Makes a process the script started end with the script, and with the session when the script is killed.
own_process() {
    started+=("$1 $(session_start_time "$1" || echo gone)")
    if [[ -n ${TARVIK_WINE_ENV:-} ]]; then session_record "$TARVIK_WINE_ENV/pids" "$1" "$2"; fi
}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

alive() { session_alive "$1"; }

# True when the process runs on for the next $2 tenths of a second.
stays_alive() {
    local pid=$1 tenths=$2
    while ((tenths-- > 0)); do
        alive "$pid" || return 1
        sleep 0.1
    done
    alive "$pid"
}

end_started_and_session() {
    local index pid start
    for ((index = ${#started[@]} - 1; index >= 0; index--)); do
        read -r pid start <<<"${started[index]}"
        if [[ $start =~ ^[0-9]+$ ]]; then session_end "$pid" "$start"; fi
    done
    # shellcheck disable=SC1091
    [[ -n ${TARVIK_WINE_ENV:-} ]] && source "$REPO_ROOT/scripts/wine-test-env.sh" stop
}
trap end_started_and_session EXIT

# Waits up to $1 tenths of a second for the command to succeed.
wait_for() {
    local tenths=$1
    shift
    while ((tenths-- > 0)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Like wait_for, for a query that prints what it finds (a window's ID): polls for up to $1 tenths of a second
# until the query prints something, and prints that, so that the caller goes on with the very answer that
# ended the wait: a second search can come back empty, or find another window, while a window is being
# mapped again. Fails, printing nothing, when the time runs out. Use it as `x=$(wait_for_result ...)`, never
# as `local x=$(...)`, which would hide its failure.
wait_for_result() {
    local tenths=$1 result
    shift
    while ((tenths-- > 0)); do
        if result=$("$@" 2>/dev/null) && [[ -n $result ]]; then
            echo "$result"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Runs xdotool for the step `what` of the script, bounded (--sync waits for the window manager without end).
# An X error (a window gone or not yet there) ends xdotool with an error that would otherwise go unseen:
# counts a failure naming the step, after xdotool's own message, and fails. Its output is not captured: a
# subshell for every key press and click slows the steps down under load.
xdo() {
    local what=$1 status=0
    shift
    timeout 10 xdotool "$@" || status=$?
    ((status == 0)) && return 0
    fail "$what: xdotool $* ended with status $status"
    return 1
}

# The first visible window whose title matches; fails when there is none.
visible_window() {
    local found
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [[ -n $found ]] && echo "$found"
}

# The ID of the first visible window whose title matches $2 once there is one, polled for up to $1 tenths of
# a second; fails when there is none by then.
wait_for_window() { wait_for_result "$1" visible_window "$2"; }

gone() { ! visible_window "$1" >/dev/null; }

# Gives the window $1 (described by $2) the focus. A box that has just been shown can be unmapped and mapped
# again while the window manager takes it in, and a request for it then times out or fails: it is asked
# again, for the same window, for up to 3 s; then a failure naming the window is counted, and it fails.
activate_window() {
    local window=$1 what=$2 output='' deadline=$((SECONDS + 3))
    until output=$(timeout 2 xdotool windowactivate --sync "$window" 2>&1); do
        if ((SECONDS >= deadline)); then
            fail "could not give $what (window $window) the focus: ${output:-timed out}"
            return 1
        fi
        sleep 0.05
    done
}

# The client area's top-left corner on the screen; blank when the window is gone. Never without a window:
# xwininfo then waits for someone to click one.
client_origin() {
    [[ -n $1 ]] || return 0
    xwininfo -id "$1" 2>/dev/null |
        awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}

# For the step $1, clicks mouse button $5 (default 1, the left one) at ($3, $4) of the client area of window
# $2; counts a failure naming the step, and fails, when the window is gone or xdotool fails. A pointer that is
# there already is not moved: under Wine, `mousemove --sync` to where the pointer is was seen to wait on (the
# same click of a second program's window at the same place).
click_in() {
    local what=$1 window=$2 x=$3 y=$4 button=${5:-1} origin_x origin_y X='' Y=''
    read -r origin_x origin_y < <(client_origin "$window")
    if [[ -z $origin_x || -z $origin_y ]]; then
        fail "$what: no window $window to click in"
        return 1
    fi
    x=$((origin_x + x)) y=$((origin_y + y))
    eval "$(xdotool getmouselocation --shell 2>/dev/null | grep -E '^[XY]=[0-9]+$')"
    if [[ $X == "$x" && $Y == "$y" ]]; then
        xdo "$what" click "$button"
    else
        xdo "$what" mousemove --sync "$x" "$y" click "$button"
    fi
}

# Linux PIDs of the Wine processes of this session's prefix whose command line names $1 (fixed text, any
# case): for processes that the programs under test start themselves, which the test ends by these PIDs.
session_processes() {
    local candidates file pid
    # Both files hold NUL-separated entries: -z reads each as a line. One grep over all processes.
    mapfile -t candidates < <(grep -lziF -- "$1" /proc/[0-9]*/cmdline 2>/dev/null)
    ((${#candidates[@]} > 0)) || return 0
    for file in $(grep -lzxF -- "WINEPREFIX=$WINEPREFIX" "${candidates[@]/%cmdline/environ}" 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        alive "$pid" && echo "$pid"
    done
}
none_running() { [[ -z $(session_processes "$1") ]]; }
# Ends those processes, newest first.
end_session_processes() {
    local pid
    for pid in $(session_processes "$1" | sort -rn); do
        kill "$pid" 2>/dev/null
        wait_for 50 ended "$pid" || kill -9 "$pid" 2>/dev/null
    done
}
ended() { ! alive "$1"; }
