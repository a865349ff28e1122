#!/usr/bin/env bash
# Pictures of every window of the program, as users see them, in build/screenshots/: the Linux ones always,
# the Windows ones too where scripts/screenshots-windows.sh is there.
#
#   scripts/screenshots.sh
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$REPO_ROOT/scripts/screenshots-linux.sh"
if [[ -x $REPO_ROOT/scripts/screenshots-windows.sh ]]; then
    "$REPO_ROOT/scripts/screenshots-windows.sh"
fi
