# shellcheck shell=bash
# Shared by the scripts that drive Tarvik.exe under Wine in a private session: failures counted, processes
# recorded and ended newest first (the session script ends its own), waits for a condition, and windows found
# by title and clicked at a place in their client area. Sourced, not run; sets `wine` and `REPO_ROOT`.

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

# The first visible window whose title matches; fails when there is none.
visible_window() {
    local found
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [[ -n $found ]] && echo "$found"
}

gone() { ! visible_window "$1"; }

# The client area's top-left corner on the screen.
client_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}

# Clicks mouse button $4 (default 1, the left one) at ($2, $3) of the window's client area.
click_in() {
    local window=$1 x=$2 y=$3 button=${4:-1} origin_x origin_y
    read -r origin_x origin_y < <(client_origin "$window")
    xdotool mousemove --sync $((origin_x + x)) $((origin_y + y)) click "$button"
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
