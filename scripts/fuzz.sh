#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, address and undefined-behaviour sanitizers) and runs
# each for SECONDS (default 60) over a scratch copy of its seed corpus in fuzz/corpus/<target>, so that a run
# never grows the committed corpus. Fails when any target finds an input that breaks it, and prints where the
# reproducer was kept (replay it with: build/fuzz/fuzz/fuzz_<target> <reproducer>).
#   scripts/fuzz.sh            # about a minute per target
#   scripts/fuzz.sh 3600       # an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
# target:largest input. Each is well above what the program meets (a settings file or an answer of a few
# hundred bytes, a hotkey of a few words) and small enough to keep the runs fast.
targets=(settings_file:4096 hotkey_grammar:256 update_answer:8192 installer_file_name:512)

cmake --preset fuzz >/dev/null
# One compile job per core, as many as the available memory holds (scripts/lib/build-jobs.sh) at 1,058 MiB
# each: the heaviest job of the linux-asan build (GCC, Debug, AddressSanitizer), an upper bound for this one,
# which compiles only the core and the fuzz targets.
# shellcheck source=scripts/lib/build-jobs.sh
source scripts/lib/build-jobs.sh
cmake --build --preset fuzz --parallel "$(build_jobs 1058)"

findings="build/fuzz/findings"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarvik-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

failed=()
for entry in "${targets[@]}"; do
    target="${entry%%:*}"
    max_len="${entry##*:}"
    mkdir -p "$scratch/$target" "$findings/$target"
    cp fuzz/corpus/"$target"/* "$scratch/$target/"
    log="$findings/$target/last-run.log"
    echo "== fuzz $target: ${seconds} s"
    if build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$findings/$target/" "$scratch/$target" >"$log" 2>&1; then
        grep -E "stat::number_of_executed_units|cov:" "$log" | tail -n 2 | tr -s ' ' | paste -sd ' ' -
    else
        failed+=("$target")
        tail -n 40 "$log"
        reproducer="$(grep -oE "Test unit written to [^ ]+" "$log" | tail -n 1 | cut -d' ' -f5)"
        echo "FINDING in $target: reproducer ${reproducer:-not written, see $log}"
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing FAILED: ${failed[*]}"
    exit 1
fi
echo "Fuzzing found nothing."
