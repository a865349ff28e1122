#!/bin/bash
# A private Wine session whose owner is killed with SIGKILL (as a test time-out does) ends by itself: the
# recorded processes (Xvfb, openbox, the sound server), the Wine server with every Windows process of the
# prefix (the program under test included) and the server's socket folder are gone within a bounded time.
# Usage: session_cleanup_e2e.sh <path to Tarvik.exe>
set -u

exe=${1:?usage: session_cleanup_e2e.sh <path to Tarvik.exe>}
exe=$(realpath "$exe") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-wine-cleanup.XXXXXX")
owner=
end_test() {
    if [[ -n $owner ]]; then kill -KILL "$owner" 2>/dev/null; wait "$owner" 2>/dev/null; fi
    local folder
    for folder in "$work"/tarvik-wine.*; do
        [[ -d $folder ]] && bash "$REPO_ROOT/scripts/wine-test-env.sh" stop "$folder"
    done
    rm -rf "$work"
}
trap end_test EXIT

# Expanded by the owner's shell, not here.
# shellcheck disable=SC2016
owner_body='source "$1" start --audio pulse || exit 1
/usr/lib/wine/wine64 "$2" </dev/null >"$TARVIK_WINE_ENV/app.log" 2>&1 &
echo "$TARVIK_WINE_ENV" >"$3.new" && mv "$3.new" "$3"
wait'
TMPDIR=$work bash -c "$owner_body" owner "$REPO_ROOT/scripts/wine-test-env.sh" "$exe" "$work/ready" \
    >"$work/owner.log" 2>&1 &
owner=$!
wait_for 1800 test -s "$work/ready" || { echo "FAIL: the owner's session did not come up: $(cat "$work/owner.log")" >&2; exit 1; }
folder=$(<"$work/ready")
[[ -d $folder/prefix ]] || { echo "FAIL: the owner made no Wine session: $(cat "$work/owner.log")" >&2; exit 1; }
prefix=$folder/prefix
# The program's window shows once the program runs in the prefix.
DISPLAY=:$(<"$folder/display") wait_for 300 visible_window '^Tarvik$' || fail "the program did not start"

# Every process of the prefix has it in its environment; so has the Wine server.
of_prefix() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "WINEPREFIX=$prefix"; then
            local pid=${environ#/proc/}
            pid=${pid%/environ}
            session_alive "$pid" && echo "$pid $(session_start_time "$pid")"
        fi
    done
}
read -r device inode < <(stat -c '%d %i' "$prefix")
socket_dirs() { compgen -G "$work/wine-*/$(printf 'server-%x-%x' "$device" "$inode")" || true; }

processes=$(awk '{ print $1, $2 }' "$folder/pids"; cat "$folder/watchdog"; of_prefix)
[[ -n $(socket_dirs) ]] || fail "found no socket folder of the session's Wine server"
(($(wc -l <<<"$processes") >= 8)) || fail "expected the session's servers, a watchdog and Wine's processes: $processes"

kill -KILL "$owner"
wait "$owner" 2>/dev/null
owner=
killed=$SECONDS
all_gone() {
    local pid start
    while read -r pid start; do
        ! session_alive "$pid" "$start" || return 1
    done <<<"$processes"
}
if wait_for 600 all_gone; then
    echo "ok: every process of the killed owner's session ended, within $((SECONDS - killed + 1)) s"
else
    fail "processes of the killed owner's session still run: $(while read -r pid start; do
        session_alive "$pid" "$start" && echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null))"; done <<<"$processes")"
fi
wait_for 100 bash -c '[[ ! -e $0 ]]' "$folder" || fail "the session's folder is still there"
[[ -z $(socket_dirs) ]] || fail "the Wine server's socket folder is still there: $(socket_dirs)"

((failures == 0)) || exit 1
echo "PASS"
