# shellcheck shell=bash
# How many compile jobs a build can run on this machine now: one per core, but no more than the memory
# available now holds at the build's measured peak per job. A preset cannot work this out (its "jobs" is a
# fixed number), so the test command passes it to `cmake --build --parallel`. Sourced, not run; every name
# starts with build_jobs.

# build_jobs PEAK_MIB: the job count for a build whose heaviest compile job takes PEAK_MIB of memory at most.
# Each job is counted at that peak plus a quarter (the peak varies with the compiler's version and flags),
# and 1 GiB of what is available now is left to the rest of the machine (the linker, the tests, other work).
build_jobs() {
    local peak_mib=$1 cores available_mib per_job_mib jobs
    cores=$(nproc)
    available_mib=$(awk '$1 == "MemAvailable:" { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
    [[ -n $available_mib ]] || { echo "$cores"; return 0; }
    per_job_mib=$((peak_mib + peak_mib / 4))
    jobs=$(((available_mib - 1024) / per_job_mib))
    ((jobs <= cores)) || jobs=$cores
    ((jobs >= 1)) || jobs=1
    echo "$jobs"
}
