#!/usr/bin/env bash
# Ends every private test session still recorded under ROOT (a folder a run keeps its sessions in): the
# Linux sessions of scripts/headless-session.sh and the Wine sessions of scripts/wine-test-env.sh, each by
# its own stop, which ends exactly the processes the session recorded.
#
#   end-sessions.sh ROOT
set -uo pipefail
root=${1:?usage: $0 ROOT}
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

status=0
while IFS= read -r -d '' record; do
    folder=$(dirname "$record")
    # A Wine session has a prefix; its stop also ends the Wine server and the programs it runs.
    if [[ -d $folder/prefix ]]; then
        "$scripts/wine-test-env.sh" stop "$folder" || status=1
    else
        "$scripts/headless-session.sh" stop "$folder" || status=1
    fi
done < <(find "$root" -maxdepth 4 -name pids -type f -print0 2>/dev/null)
exit "$status"
