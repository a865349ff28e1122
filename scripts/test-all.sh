#!/usr/bin/env bash
# Builds Tarvik for Linux and for Windows and runs every test: the unit tests of the portable core on both
# builds, each platform's own tests, and the end-to-end tests (Linux in a private headless session with fake
# microphones, Windows under a private Wine prefix). Ends with each stage's time and result; exits non-zero
# when any stage failed. Installs the packages it needs first (scripts/install-deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache is shared by every clone on this machine: paths below the sources are hashed relative to
# them (and the build folder is left out of the hash), so a fresh clone in another folder compiles only what
# differs from what was compiled before.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# --- Stages: each runs to its end, its time and result are kept, and a failed one fails the run (the later
# ones still run, so that one failure does not hide another).
stage_rows=()
failed=()
run_started=$SECONDS

duration() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# stage NAME COMMAND...: runs the command (a function below), which must stop at its first failure by itself:
# errexit does not apply inside a command whose status is tested. A command that ran tests a second time
# names them in stage_reruns, and the table lists each under its stage, so that a rerun hides no test.
stage_reruns=()
stage() {
    local name=$1 started=$SECONDS status=0
    shift
    echo "== $name"
    stage_reruns=()
    "$@" || status=$?
    local result=passed
    if ((status != 0)); then
        result="FAILED (status $status)"
        failed+=("$name")
    fi
    stage_rows+=("$(printf '%-28s %7s  %s' "$name" "$(duration $((SECONDS - started)))" "$result")")
    local rerun
    for rerun in "${stage_reruns[@]}"; do
        stage_rows+=("    rerun: $rerun")
    done
}

skip_stage() { stage_rows+=("$(printf '%-28s %7s  %s' "$1" - "not run: $2")"); }

stages_printed=0
print_stages() {
    ((!stages_printed && ${#stage_rows[@]} > 0)) || return 0
    stages_printed=1
    echo
    echo "== Stages (minutes:seconds)"
    printf '  %s\n' "${stage_rows[@]}"
    printf '  %-28s %7s\n' total "$(duration $((SECONDS - run_started)))"
}
# ---

# --- Nothing this run starts outlives it, whatever way it ends (a failure, Ctrl-C, a time-out's TERM): the
# sessions of the run and of its tests live under one folder of its own (TMPDIR), and whatever is still
# recorded there when the run ends is stopped. Each session also ends by itself once the process that started
# it is gone (scripts/lib/session-watchdog.sh).
run_root=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-run.XXXXXX")
export TMPDIR=$run_root
end_run() {
    print_stages # when the run was cut short
    scripts/lib/end-sessions.sh "$run_root" || true
    rm -rf --one-file-system "$run_root"
}
trap end_run EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# ---

# Every C++ file of the project as clang-format writes it (.clang-format).
formatting() {
    find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
}

# --- Each build compiles with one job per core, as many as the memory available when it starts holds
# (scripts/lib/build-jobs.sh). The figures are the largest resident size of one compile job (/usr/bin/time,
# GCC 12 on Debian 12): for the sanitizer builds over every translation unit of a build from nothing, for the
# others over the eight heaviest of those (and every Windows-only one); the heaviest is
# tests/unit/dev_erer_app_test.cpp in each but the Windows build. Linking the sanitizer builds' test programs
# peaks at about 340 MiB.
# shellcheck source=scripts/lib/build-jobs.sh
source scripts/lib/build-jobs.sh
LINUX_JOB_PEAK_MIB=730    # RelWithDebInfo: 747,300 KiB
ASAN_JOB_PEAK_MIB=1058    # Debug, AddressSanitizer + UBSan: 1,082,712 KiB
TSAN_JOB_PEAK_MIB=719     # Debug, ThreadSanitizer: 736,032 KiB
WINDOWS_JOB_PEAK_MIB=595  # mingw-w64 g++, -Os: 608,648 KiB
# ---

linux() {
    cmake --preset linux >/dev/null && cmake --build --preset linux --parallel "$(build_jobs "$LINUX_JOB_PEAK_MIB")" &&
        ctest --preset linux -j2 --output-on-failure
}

# The unit and Linux tests built with a sanitizer (AddressSanitizer + UBSan, or ThreadSanitizer); $2 is the
# build's peak per compile job in MiB.
sanitizer() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" --parallel "$(build_jobs "$2")" &&
        ctest --preset "$1" -j2 --output-on-failure
}

# Windows installer unsigned here; its test signs one with a throw-away CA.
windows_build() {
    local jobs
    jobs=$(build_jobs "$WINDOWS_JOB_PEAK_MIB")
    cmake --preset windows >/dev/null && cmake --build --preset windows --parallel "$jobs" &&
        cmake --build --preset windows --parallel "$jobs" --target installer
}

wine_tests() {
    # shellcheck source=scripts/wine-test-env.sh
    source scripts/wine-test-env.sh start || return 1
    local status=0
    if ! ctest --preset windows -j2 --output-on-failure; then
        # ctest's own list of what failed ("number:name" lines), the one --rerun-failed reads.
        local failed_list=build/windows/Testing/Temporary/LastTestsFailed.log line
        if [[ -f $failed_list ]]; then
            while IFS= read -r line; do stage_reruns+=("${line#*:}"); done <"$failed_list"
        fi
        # A start that Wine failed is tried again by the tests' launcher (scripts/wine-test-process.sh); what
        # fails here ran. What failed is run once more for Wine's own flakiness under load (timing, focus), and
        # the stage table names each test that needed it; a test that fails again fails the stage.
        echo "Wine tests: running the failed tests once more"
        ctest --preset windows --rerun-failed --output-on-failure || status=$?
        ((status != 0)) || echo "Wine tests: the tests above failed once and then passed"
    fi
    source scripts/wine-test-env.sh stop || status=1
    return "$status"
}

stage "Packages" scripts/install-deps.sh test
((${#failed[@]} == 0)) || exit 1
stage "Formatting" formatting
stage "Linux" linux
stage "Linux ASan + UBSan" sanitizer linux-asan "$ASAN_JOB_PEAK_MIB"
stage "Linux TSan" sanitizer linux-tsan "$TSAN_JOB_PEAK_MIB"
# About a minute per target (scripts/fuzz.sh).
stage "Fuzzing" scripts/fuzz.sh 60
stage "Debian package" bash tests/package/deb_install_test.sh
stage "Windows build" windows_build
if [[ ${stage_rows[-1]} == *passed ]]; then
    stage "Wine tests" wine_tests
else
    skip_stage "Wine tests" "the Windows build failed"
fi

print_stages
if ((${#failed[@]} > 0)); then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All tests passed."
