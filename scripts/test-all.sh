#!/usr/bin/env bash
# Builds Tarvik for Linux and for Windows and runs every test: the unit tests of the portable core on both
# builds, each platform's own tests, and the end-to-end tests (Linux in a private headless session with fake
# microphones, Windows under a private Wine prefix). Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# --- Nothing this run starts outlives it, whatever way it ends (a failure, Ctrl-C, a time-out's TERM): the
# sessions of the run and of its tests live under one folder of its own (TMPDIR), and whatever is still
# recorded there when the run ends is stopped. Each session also ends by itself once the process that started
# it is gone (scripts/lib/session-watchdog.sh).
run_root=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-run.XXXXXX")
export TMPDIR=$run_root
end_run_sessions() {
    scripts/lib/end-sessions.sh "$run_root" || true
    rm -rf --one-file-system "$run_root"
}
trap end_run_sessions EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# ---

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

# Fuzzing: about a minute per target (scripts/fuzz.sh)
scripts/fuzz.sh 60 || failed+=(fuzz)
echo "== Linux: the Debian package, installed into a fresh Debian 12 root"
bash tests/package/deb_install_test.sh || failed+=(debian-package)

echo "== Windows: build"
cmake --preset windows >/dev/null
cmake --build --preset windows
# --- Windows installer (unsigned here; its test signs one with a throw-away CA) ---
cmake --build --preset windows --target installer
# --- end of Windows installer ---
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
