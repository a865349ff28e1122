#!/usr/bin/env bash
# Builds the Linux program and runs it on this desktop. Where there is no display or no audio server, it
# brings up a private headless session with three fake microphones instead, shows the program muting and
# unmuting them from the keyboard, prints what happened and tears the session down.
#
# Installs only what that needs: the build and the program, and the headless session's pieces only where
# there is no desktop to run on (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
# shellcheck source=scripts/lib/desktop.sh
source scripts/lib/desktop.sh
desktop_usable || scripts/install-deps.sh session
cmake --preset linux >/dev/null
cmake --build --preset linux --target tarvik
exec scripts/run-demo.sh build/linux/tarvik
