#!/bin/bash
# Several stand-in hosts on several threads under ThreadSanitizer: configures the preset tsan
# (build/tsan), builds only the threads test with what it loads (the host, the peers and both
# plug-ins), and runs it. Any data race, and any failed expectation, fails the command.
#
# Usage: bash scripts/tsan.sh          (no arguments; the settings below)
#
# Settings (environment):
#   KRTA_JOBS         parallel build jobs (default: the number of processors)
#   KRTA_BUILD_ROOT   folder that holds the build trees (default: build)
#   KRTA_SKIP_SETUP   1: do not run scripts/setup.sh
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
refuse_arguments "${BASH_SOURCE[0]}" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
exec </dev/null

jobs=${KRTA_JOBS:-$(nproc)}
build_root=${KRTA_BUILD_ROOT:-build}
case $build_root in /*) ;; *) build_root="$root/$build_root" ;; esac
dir="$build_root/tsan"

if [ "${KRTA_SKIP_SETUP:-0}" != 1 ]; then
    bash scripts/setup.sh || { echo "tsan.sh: setup failed"; exit 1; }
fi
cmake --preset tsan -B "$dir" >/dev/null || { echo "tsan.sh: configure failed"; exit 1; }
cmake --build "$dir" -j "$jobs" --target host_threads_test ||
    { echo "tsan.sh: build failed"; exit 1; }
# halt_on_error: the first race ends the program with exitcode, so that it cannot pass.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$dir/bin/host_threads_test" --gtest_brief=1
