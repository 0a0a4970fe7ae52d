#!/bin/bash
# The project's one test command: installs what is missing (scripts/setup.sh), then for each of
# the two builds configures, builds and runs every test:
#   native   Linux shared objects, tests run natively             (build/native)
#   windows  32-bit Windows DLLs, tests run under Wine             (build/windows)
# and prints a summary. Exits non-zero when anything failed.
#
# Usage: bash scripts/test.sh          (no arguments; the settings below)
#
# Settings (environment):
#   KRTA_JOBS        parallel build and test jobs (default: the number of processors)
#   KRTA_BUILD_ROOT  folder that holds the build trees (default: build)
#   KRTA_PRESETS     which builds to run (default: "native windows")
#   KRTA_FUZZ_SECONDS  seconds of fuzzing per libFuzzer target after the builds, a smoke run
#                    of scripts/fuzz.sh (default 20; 0 skips it)
#   KRTA_TSAN        1 (default): the threads test built with ThreadSanitizer (scripts/tsan.sh,
#                    about half a minute); 0 skips it
#   KRTA_MEMCHECK    1: the native build's tests again under valgrind (scripts/memcheck.sh);
#                    0 skips it; auto (default): 1 on a machine of 8 processors or more, where
#                    it takes about two minutes, 0 on a smaller one, where it would take the
#                    better part of CI's time (run scripts/memcheck.sh there by hand)
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
refuse_arguments "${BASH_SOURCE[0]}" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
exec </dev/null

jobs=${KRTA_JOBS:-$(nproc)}
build_root=${KRTA_BUILD_ROOT:-build}
case $build_root in /*) ;; *) build_root="$root/$build_root" ;; esac
presets=${KRTA_PRESETS:-native windows}
started=$(date +%s)

bash scripts/setup.sh || { echo "test.sh: setup failed"; exit 1; }

summary=()
total_passed=0
total_failed=0
status=0

# Seconds since $1, as "Ns".
since() { echo "$(( $(date +%s) - $1 ))s"; }

# run_build PRESET: configure, build and test one preset; records a summary line.
run_build() {
    local preset=$1 dir="$build_root/$1" t0 log line total failed skipped
    t0=$(date +%s)
    echo
    echo "=== $preset: configure ($dir) ==="
    local extra=()
    # The windows build compares its simulator's traces with the native build's (tests/same).
    [ "$preset" = windows ] && extra+=("-DKRTA_NATIVE_BUILD_DIR=$build_root/native")
    if ! cmake --preset "$preset" -B "$dir" "${extra[@]}"; then
        summary+=("$preset: configure FAILED")
        status=1
        return
    fi
    echo "=== $preset: build ==="
    if ! cmake --build "$dir" -j "$jobs"; then
        summary+=("$preset: build FAILED ($(since "$t0"))")
        status=1
        return
    fi
    echo "=== $preset: test ==="
    log="$dir/test-summary.log"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" 2>&1 | tee "$log"
    local ctest_status=${PIPESTATUS[0]}
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        skipped=$(grep -cE '^\s*[0-9]+ - .*\(Skipped\)$' "$log")
        total_passed=$((total_passed + total - failed - skipped))
        total_failed=$((total_failed + failed))
        summary+=("$preset: $((total - failed - skipped)) passed, $failed failed, $skipped skipped ($(since "$t0"))")
    else
        summary+=("$preset: tests did not run (ctest exit $ctest_status)")
        total_failed=$((total_failed + 1))
    fi
    [ "$ctest_status" -eq 0 ] || status=1
}

for preset in $presets; do
    run_build "$preset"
done

# run_check NAME COMMAND...: one more check after the builds; records a summary line.
run_check() {
    local name=$1 t0
    shift
    t0=$(date +%s)
    echo
    echo "=== $name ==="
    if KRTA_SKIP_SETUP=1 KRTA_JOBS=$jobs KRTA_BUILD_ROOT=$build_root "$@"; then
        summary+=("$name: clean ($(since "$t0"))")
    else
        summary+=("$name: FAILED ($(since "$t0"))")
        total_failed=$((total_failed + 1))
        status=1
    fi
}

# Several hosts on several threads under ThreadSanitizer (a small build of its own).
tsan=${KRTA_TSAN:-1}
[ "$tsan" = 1 ] && run_check "threads under ThreadSanitizer" bash scripts/tsan.sh
fuzz_seconds=${KRTA_FUZZ_SECONDS:-20}
[ "$fuzz_seconds" -gt 0 ] && run_check "fuzz smoke (${fuzz_seconds}s per target)" \
    bash scripts/fuzz.sh "$fuzz_seconds"
memcheck=${KRTA_MEMCHECK:-auto}
if [ "$memcheck" = auto ]; then
    if [ "$(nproc)" -ge 8 ]; then memcheck=1; else memcheck=0; fi
    [ "$memcheck" = 0 ] && summary+=("memcheck: skipped on $(nproc) processors (bash scripts/memcheck.sh runs it)")
fi
if [ "$memcheck" = 1 ] && [[ " $presets " == *" native "* ]]; then
    run_check "memcheck (native tests under valgrind)" bash scripts/memcheck.sh
fi

# The Wine server of the windows build lingers a little after its last program; end it now
# rather than leave it behind.
if [ -d "$build_root/windows/wine-prefix" ] && command -v wineserver >/dev/null; then
    WINEPREFIX="$build_root/windows/wine-prefix" wineserver -k 2>/dev/null || true
fi

echo
echo "=== summary ($(since "$started")) ==="
for line in "${summary[@]}"; do echo "  $line"; done
[ $status -eq 0 ] && echo "  result: OK" || echo "  result: FAILED"
echo "tests: $total_passed passed, $total_failed failed"
exit $status
