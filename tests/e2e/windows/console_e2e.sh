#!/bin/bash
# End-to-end test of tarvik.com, the console program beside Tarvik.exe, run the way a user types it: a bare
# `tarvik` in cmd, found along PATH, in a private Wine session. Each command runs from a batch file, one line
# each, followed by `echo exit=%ERRORLEVEL%`, so the output shows both the exit code and that the program's
# own lines came before it:
#   1. with a stand-in for Tarvik.exe that echoes what it read: cmd picks tarvik.com, the arguments arrive
#      as typed (spaces, quotes, backslashes, an empty one), and the stand-in's exit code is cmd's;
#   2. the stand-in ended with its companion: killing tarvik.com while the program runs ends both;
#   3. the real program: --status with no instance, every answer of a running one, the usage line;
#   4. a bare `tarvik` starts the program and returns at once.
# Wine waits for GUI programs where Windows does not, so this shows the forwarding, not the need for it.
# Usage: console_e2e.sh <Tarvik.exe> <tarvik.com> <stand-in exe>

set -u

exe=$(realpath "${1:?usage: console_e2e.sh <Tarvik.exe> <tarvik.com> <stand-in exe>}") || exit 2
companion=$(realpath "${2:?usage}") || exit 2
stand_in=$(realpath "${3:?usage}") || exit 2
[[ $(dirname "$exe") == "$(dirname "$companion")" ]] || { echo "FAIL: tarvik.com is not beside Tarvik.exe" >&2; exit 1; }
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

# A folder with a space in its name, holding the companion and the stand-in under the program's name.
echo_folder="$work/echo folder"
mkdir -p "$echo_folder"
cp "$companion" "$echo_folder/tarvik.com"
cp "$stand_in" "$echo_folder/Tarvik.exe"

# The IDs of this session's Wine processes (its own prefix) whose command line holds $1.
session_programs() {
    local process
    for process in /proc/[0-9]*; do
        { tr '\0' ' ' <"$process/cmdline" | grep -qF -- "$1" &&
            tr '\0' '\n' <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null &&
            echo "${process#/proc/}"
    done
}

# in_cmd FOLDER LINE...: runs the lines as a batch file in cmd, with FOLDER first on PATH and the current
# folder elsewhere; sets cmd_output (stdout and stderr together, carriage returns dropped) and cmd_status.
in_cmd() {
    local folder=$1
    shift
    { echo '@echo off'; printf '%s\r\n' "$@"; } >"$work/lines.cmd"
    (cd "$work" && WINEPATH=$(windows_path "$folder") WINEDEBUG=-all timeout 60 "$wine" cmd /c \
        "$(windows_path "$work/lines.cmd")" </dev/null >"$work/cmd.out" 2>&1)
    cmd_status=$?
    cmd_output=$(tr -d '\r' <"$work/cmd.out")
}

# expect_cmd WHAT EXPECTED FOLDER LINE...: the whole output must be EXPECTED, in that order.
expect_cmd() {
    local what=$1 expected=$2
    shift 2
    in_cmd "$@"
    if [[ $cmd_output == "$expected" ]]; then
        echo "ok: $what"
    else
        fail "$what: cmd exited with $cmd_status and wrote:"$'\n'"$cmd_output"$'\n'"--- expected:"$'\n'"$expected"
    fi
}

# --- 1. the arguments and the exit code, through a stand-in ---------------------------------------------------

expect_cmd "cmd runs tarvik.com, which hands on the arguments as typed and the exit code" \
    '[a b]
[say "hi"]
[C:\dir\]
[]
[--status]
parent: tarvik.com
exit=45' \
    "$echo_folder" 'tarvik "a b" "say \"hi\"" C:\dir\ "" --status' 'echo exit=%ERRORLEVEL%'

# --- 2. the program ends with its companion -------------------------------------------------------------------

{ echo '@echo off'; printf '%s\r\n' 'tarvik --wait'; } >"$work/wait.cmd"
(cd "$work" && WINEPATH=$(windows_path "$echo_folder") WINEDEBUG=-all "$wine" cmd /c \
    "$(windows_path "$work/wait.cmd")" </dev/null >"$work/wait.out" 2>&1) &
waiting_cmd=$!
own_process "$waiting_cmd" cmd
says_waiting() { grep -q '^waiting [0-9]' "$work/wait.out"; }
stand_in_running() { [[ -n $(session_programs 'echo folder\Tarvik.exe') ]]; }
stand_in_gone() { ! stand_in_running; }
if wait_for 300 says_waiting; then
    companion_id=$(tr -d '\r' <"$work/wait.out" | sed -n 's/^waiting \([0-9]*\).*/\1/p')
    stand_in_running || fail "the waiting stand-in is not among the session's processes"
    WINEDEBUG=-all "$wine" taskkill /f /pid "$companion_id" >/dev/null 2>&1 ||
        fail "taskkill could not end tarvik.com (process $companion_id)"
    wait_for 100 ended "$waiting_cmd" || fail "cmd still waits after tarvik.com was ended"
    if wait_for 100 stand_in_gone; then
        echo "ok: ending tarvik.com ends the program it waits for"
    else
        fail "the stand-in runs on after tarvik.com was ended"
    fi
else
    fail "the stand-in never said it was waiting: $(cat "$work/wait.out")"
fi

# --- 3. the real program ----------------------------------------------------------------------------------------

program_folder=$(dirname "$exe")
expect_cmd "with no instance, tarvik --status says so and exits with 1" \
    'Tarvik is not running.
exit=1' \
    "$program_folder" 'tarvik --status 2>&1' 'echo exit=%ERRORLEVEL%'

WINEDEBUG=-all "$wine" "$exe" </dev/null >"$work/program.log" 2>&1 &
program=$!
own_process "$program" tarvik
answers() {
    in_cmd "$program_folder" 'tarvik --status' 'echo exit=%ERRORLEVEL%'
    [[ $cmd_output == *exit=0 ]]
}
if wait_for 300 answers; then
    expect_cmd "the running instance's state comes before the exit code" $'muted\nexit=0' \
        "$program_folder" 'tarvik --status' 'echo exit=%ERRORLEVEL%'
    expect_cmd "a verb's exit code, then the state it left" $'exit=0\nopen\nexit=0' \
        "$program_folder" 'tarvik --unmute' 'echo exit=%ERRORLEVEL%' 'tarvik --status' 'echo exit=%ERRORLEVEL%'
    # The one-line form of an interactive prompt, with the exit code read after the command has run.
    in_cmd "$program_folder" 'cmd /v:on /c "tarvik --mute & tarvik --status & echo exit=!ERRORLEVEL!"'
    if [[ $cmd_output == $'muted\nexit=0' ]]; then
        echo "ok: one line at the prompt: tarvik --mute & tarvik --status & echo !ERRORLEVEL!"
    else
        fail "one line at the prompt wrote: $cmd_output"
    fi
else
    fail "the running instance never answered through tarvik.com: $cmd_output"
fi
expect_cmd "arguments that mean nothing give the usage line and exit 2" \
    'usage: Tarvik.exe [--toggle | --mute | --unmute | --status]
exit=2' \
    "$program_folder" 'tarvik --loud 2>&1' 'echo exit=%ERRORLEVEL%'
kill -KILL "$program" 2>/dev/null
wait "$program" 2>/dev/null

# --- 4. a bare `tarvik` starts the program and returns --------------------------------------------------------------

started_at=$SECONDS
expect_cmd "a bare tarvik returns at once with 0" 'exit=0' "$program_folder" 'tarvik' 'echo exit=%ERRORLEVEL%'
if wait_for 300 answers; then
    echo "ok: the program a bare tarvik started runs on and answers ($((SECONDS - started_at)) s)"
else
    fail "the program a bare tarvik started does not answer: $cmd_output"
fi
# It is no child of this script: it is found by the session's own Wine processes and ended by its ID.
for pid in $(session_programs "$(windows_path "$exe")"); do
    own_process "$pid" tarvik
    kill -KILL "$pid" 2>/dev/null
done

if ((failures > 0)); then exit 1; fi
echo "PASS"
