#!/bin/bash
# Bounded fuzzing: configures and builds the preset fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer; build/fuzz), then runs each libFuzzer target for SECONDS.
#
# Usage: bash scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS   time per target (default 60)
#   TARGET    fuzz_export, fuzz_scenario, fuzz_scene, fuzz_gltf, fuzz_live, fuzz_records
#             (default: all six)
#
# Each target starts from its kept corpus fuzz/corpus/<target>/ (for fuzz_scenario also the
# built-in scenarios sim/scenarios/, for fuzz_gltf the built-in models sim/models/) and from
# what earlier runs found, which is kept in <build>/corpus/<target>/. An input that crashes, hangs, leaks or trips a sanitizer is written
# to <build>/artifacts/<target>/ and makes the command fail. To keep one as a regression input,
# fix the fault, then copy the file into fuzz/corpus/<target>/ under a name that says what it
# does; the replay tests of every build run it.
#
# Settings (environment):
#   KRTA_JOBS         parallel build jobs (default: the number of processors)
#   KRTA_FUZZ_JOBS    fuzzing processes per target (default 1; more uses libFuzzer's -fork)
#   KRTA_BUILD_ROOT   folder that holds the build trees (default: build)
#   KRTA_SKIP_SETUP   1: do not run scripts/setup.sh
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
answer_help "${BASH_SOURCE[0]}" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
exec </dev/null

seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_export fuzz_scenario fuzz_scene fuzz_gltf fuzz_live fuzz_records)
case $seconds in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac
jobs=${KRTA_JOBS:-$(nproc)}
fuzz_jobs=${KRTA_FUZZ_JOBS:-1}
build_root=${KRTA_BUILD_ROOT:-build}
case $build_root in /*) ;; *) build_root="$root/$build_root" ;; esac
dir="$build_root/fuzz"
started=$(date +%s)

if [ "${KRTA_SKIP_SETUP:-0}" != 1 ]; then
    bash scripts/setup.sh || { echo "fuzz.sh: setup failed"; exit 1; }
fi
echo "=== fuzz: configure and build ($dir) ==="
cmake --preset fuzz -B "$dir" >/dev/null || { echo "fuzz.sh: configure failed"; exit 1; }
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" || { echo "fuzz.sh: build failed"; exit 1; }

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
summary=()
for target in "${targets[@]}"; do
    work="$dir/corpus/$target"
    artifacts="$dir/artifacts/$target"
    mkdir -p "$work" "$artifacts"
    seeds=("$root/fuzz/corpus/$target")
    [ "$target" = fuzz_scenario ] && seeds+=("$root/sim/scenarios")
    [ "$target" = fuzz_gltf ] && seeds+=("$root/sim/models")
    # A model reader is given inputs up to 1 MiB: deep nesting and long node lists need room.
    max_len=4096
    [ "$target" = fuzz_gltf ] && max_len=1048576
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=$max_len
             -print_final_stats=1 -artifact_prefix="$artifacts/")
    [ "$fuzz_jobs" -gt 1 ] && options+=(-fork="$fuzz_jobs")
    echo
    echo "=== fuzz: $target for ${seconds}s ==="
    before=$(find "$artifacts" -type f | sort)
    log="$dir/$target.log"
    timeout --kill-after=30 $((seconds + 120)) "$dir/bin/$target" "${options[@]}" "$work" \
        "${seeds[@]}" >"$log" 2>&1
    result=$?
    found=$(comm -13 <(echo "$before") <(find "$artifacts" -type f | sort) | grep -v '^$')
    # One process prints its total at the end; with -fork the parent prints a status line
    # "#RUNS: cov: ..." now and then, whose last one counts every job's executions.
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1)
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+: ' "$log" | grep -oE '[0-9]+' | tail -n 1)
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1)
    if [ $result -eq 0 ] && [ -z "$found" ]; then
        files=$(ls "$work" | wc -l)
        summary+=("$target: clean, ${runs:-?} inputs in ${seconds}s on $fuzz_jobs job(s),"\
" ${coverage:-cov: ?} edges, corpus $files files")
    else
        status=1
        tail -n 60 "$log"
        summary+=("$target: FAILED (exit $result); new inputs in $artifacts:")
        while IFS= read -r file; do
            summary+=("    $file   (reproduce: $dir/bin/$target $file)")
        done <<<"$found"
    fi
done

echo
echo "=== fuzz summary ($(( $(date +%s) - started ))s) ==="
for line in "${summary[@]}"; do echo "  $line"; done
exit $status
