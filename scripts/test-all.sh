#!/usr/bin/env bash
# Builds Tarvik for Linux and for Windows and runs every test: the unit tests of the portable core on both
# builds, each platform's own tests, and the end-to-end tests (Linux in a private headless session with fake
# microphones, Windows under a private Wine prefix). Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

failed=()

echo "== Linux: build"
cmake --preset linux >/dev/null
cmake --build --preset linux
echo "== Linux: tests"
ctest --preset linux -j2 || failed+=(linux)

echo "== Linux: the Debian package, installed into a fresh Debian 12 root"
bash tests/package/deb_install_test.sh || failed+=(debian-package)

echo "== Windows: build"
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "== Windows: tests under Wine"
# shellcheck source=scripts/wine-test-env.sh
source scripts/wine-test-env.sh start
ctest --preset windows -j2 || failed+=(windows)
source scripts/wine-test-env.sh stop

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All tests passed."
