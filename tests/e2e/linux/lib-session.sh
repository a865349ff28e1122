# shellcheck shell=bash
# Shared by the end-to-end tests: a private headless session, the program under test started in it, and
# ways to look at the microphones and press keys the way a user would. Sourced, not run.
#
# Every process started here is recorded and ended by its PID on exit, newest first. The sound server is the
# one TARVIK_SOUND_SERVER names (pulseaudio, the default, or pipewire); see scripts/headless-session.sh.

set -euo pipefail
export LC_ALL=C  # pactl's answers are read in English

TARVIK=${1:?usage: $0 PATH_TO_TARVIK}
TARVIK=$(realpath "$TARVIK")
REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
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

is_alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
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
    TARVIK_PIDS+=("$TARVIK_PID")
}

# "name yes|no" for every source.
source_mutes() {
    pactl list sources | awk '$1 == "Name:" { name = $2 } $1 == "Mute:" { print name, $2 }'
}

mute_of() { source_mutes | awk -v source="$1" '$1 == source { print $2 }'; }

# True when a program with that PID is a client of the sound server.
is_sound_client() {
    pactl list clients | grep -F "application.process.id = \"$1\"" >/dev/null
}

# True when every microphone has the given state ("yes" or "no").
microphones_are() {
    local mutes mic
    mutes=$(source_mutes)
    for mic in "${MICROPHONES[@]}"; do
        grep -qx "$mic $1" <<<"$mutes" || return 1
    done
}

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

# True when the condition holds all through the next `span_ms`.
holds_for() {
    local deadline=$(($(now_ms) + $1))
    shift
    while (($(now_ms) < deadline)); do
        "$@" || return 1
        sleep 0.02
    done
}

# A press a user makes: long enough for a 20 ms poll to see it.
press() {
    xdotool keydown "$1"
    sleep 0.06
    xdotool keyup "$1"
}

print_microphones() {
    local mic
    for mic in "${MICROPHONES[@]}"; do
        if [[ $(mute_of "$mic") == yes ]]; then echo "  $mic: muted"; else echo "  $mic: open"; fi
    done
}
