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

# --- Sanitizers: the unit and Linux tests built with AddressSanitizer + UBSan, then with ThreadSanitizer.
sanitizer_tests() {
    echo "== Linux $1: build and tests"
    { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && ctest --preset "$1" -j2; } || failed+=("$1")
}
sanitizer_tests linux-asan
sanitizer_tests linux-tsan
# --- end of sanitizers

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
