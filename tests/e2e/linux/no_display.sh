#!/usr/bin/env bash
# Without an X11 display the program says so in one sentence on standard error, writes a crash-log entry and
# ends with a failure code, rather than being aborted by the toolkit without a word.
set -uo pipefail
tarvik=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# name, then the display variables to set (the others are removed)
check_case() {
    local name=$1 expected=$2
    shift 2
    rm -rf "${work:?}/home" && mkdir "$work/home"
    env -u DISPLAY -u WAYLAND_DISPLAY "$@" HOME="$work/home" timeout 20 "$tarvik" \
        </dev/null >"$work/stdout" 2>"$work/stderr"
    local code=$?
    [[ $code -ne 0 && $code -ne 124 ]] || fail "$name: exit code $code"
    grep -qF "$expected" "$work/stderr" || fail "$name: standard error lacks \"$expected\": $(cat "$work/stderr")"
    [[ $(grep -c 'Tarvik needs an X11 display' "$work/stderr") -eq 1 ]] || fail "$name: not one sentence"
    grep -q "Start Failure: Tarvik needs an X11 display" "$work/home/deverer_crash_log.txt" ||
        fail "$name: no crash-log entry"
    echo "ok: $name"
}

check_case "DISPLAY not set" "Tarvik needs an X11 display: DISPLAY is not set or cannot be opened"
# A display number nobody serves: the connection is refused at once.
check_case "display cannot be opened" "DISPLAY is not set or cannot be opened" DISPLAY=:65000
check_case "Wayland without X11" "this Wayland session has no X11 display" WAYLAND_DISPLAY=wayland-65000
echo PASS
