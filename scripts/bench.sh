#!/bin/bash
# The project's benchmark command: installs what is missing (scripts/setup.sh), builds the native
# preset in Release in its own tree, runs every benchmark of bench/ and writes
#   build/bench/results.json   Google Benchmark's JSON output (figures and machine context)
#   build/bench/summary.txt    the figures next to their targets (bench/summarize.py), then the
#                              instructions per frame of the single-frame benchmarks counted by
#                              valgrind (bench/count_instructions.py), which do not depend on
#                              what else the machine runs
# Extra arguments go to the benchmark program, e.g. --benchmark_filter=advance.
#
# Usage: bash scripts/bench.sh [BENCHMARK-OPTION...]
#
# Settings (environment):
#   KRTA_JOBS                parallel build jobs (default: the number of processors)
#   KRTA_BENCH_DIR           the build tree (default: build/bench)
#   KRTA_BENCH_INSTRUCTIONS  0 leaves out the instruction counts (about a minute)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
answer_help "${BASH_SOURCE[0]}" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
exec </dev/null

jobs=${KRTA_JOBS:-$(nproc)}
dir=${KRTA_BENCH_DIR:-build/bench}
case $dir in /*) ;; *) dir="$root/$dir" ;; esac

bash scripts/setup.sh
cmake --preset native -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKRTA_BUILD_BENCHMARKS=ON
cmake --build "$dir" -j "$jobs" --target krta_bench

echo "bench.sh: running the benchmarks (a few minutes)"
"$dir/bin/krta_bench" --benchmark_out="$dir/results.json" --benchmark_out_format=json "$@"
python3 bench/summarize.py "$dir/results.json" >"$dir/summary.txt"
if [ "${KRTA_BENCH_INSTRUCTIONS:-1}" != 0 ]; then
    echo "bench.sh: counting instructions under valgrind (about a minute)"
    { echo; python3 bench/count_instructions.py "$dir"; } >>"$dir/summary.txt"
fi
echo
cat "$dir/summary.txt"
echo "bench.sh: results in $dir/results.json, summary in $dir/summary.txt"
