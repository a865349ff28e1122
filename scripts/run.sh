#!/usr/bin/env bash
# Builds the Linux program and runs it on this desktop. Where there is no display or no audio server, it
# brings up a private headless session with three fake microphones instead, shows the program muting and
# unmuting them from the keyboard, prints what happened and tears the session down.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tarvik
exec scripts/run-demo.sh build/linux/tarvik
