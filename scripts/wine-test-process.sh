#!/bin/bash
# ctest's launcher for the Windows test programs: runs one under Wine. A test program under Wine has been seen
# to end within 0.01 s of its start (a run of the program takes 0.07 s or more), so before the test framework
# printed its first line: that is Wine failing to start the process, not a test failing. Such a start is tried
# once more here and said on stderr; a test that ran and failed is never run again, so a stage's rerun of its
# failed tests (which the stage table names) is left only with what Wine did once the test was running.
set -u
# WINE_TEST_LOADER stands in for Wine in the launcher's own test.
readonly wine=${WINE_TEST_LOADER:-/usr/lib/wine/wine64}

# Listing the tests (at build time) and programs that are not test runs go straight through.
if [[ " $* " != *" --gtest_filter="* ]]; then
    exec "$wine" "$@"
fi

output=$(mktemp "${TMPDIR:-/tmp}/wine-test-process.XXXXXX")
trap 'rm -f "$output"' EXIT
status=0
for attempt in 1 2; do
    "$wine" "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    # The framework's banner: from here on a failure is the test's own.
    if ((status == 0)) || grep -q '^\[==========\]' "$output"; then
        break
    fi
    echo "wine-test-process: Wine ended the program with $status before any test started (start $attempt of 2)" >&2
done
exit "$status"
