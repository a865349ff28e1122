#!/usr/bin/env bash
# Ends a private test session once the process that owns it is gone: a test killed by a time-out or by
# SIGKILL runs no cleanup of its own, and what it started would otherwise run on for good.
#
#   session-watchdog.sh FOLDER OWNER_PID OWNER_START_TIME STOP_COMMAND...
#
# Records itself ("PID START_TIME") in FOLDER/watchdog, then polls the owner. A normal stop removes that file
# and ends the watchdog; when the owner goes first, the watchdog removes the file and becomes STOP_COMMAND.
set -uo pipefail
# shellcheck source=scripts/lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

[[ $# -ge 4 ]] || { echo "usage: $0 FOLDER OWNER_PID OWNER_START_TIME STOP_COMMAND..." >&2; exit 2; }
folder=$1 owner=$2 owner_start=$3
shift 3

echo "$$ $(session_start_time $$)" >"$folder/watchdog.new" && mv "$folder/watchdog.new" "$folder/watchdog" || exit 1

# A pipe nobody writes to: reading it with a time-out waits without starting a process per poll.
exec {never}<> <(:)
while session_alive "$owner" "$owner_start" && [[ -e $folder/watchdog ]]; do
    read -r -t 0.2 -u "$never" _ || true
done
exec {never}<&-
[[ -e $folder/watchdog ]] || exit 0
rm -f "$folder/watchdog"
echo "$(date -u +%FT%TZ) the owner $owner is gone: ending the session"
exec "$@"
