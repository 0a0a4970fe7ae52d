#!/bin/bash
# The README's main-job command, as CI runs it: scripts/run.sh with the simulator of this build
# (setup and build are the build's own business), into a fresh temporary folder. Passes when
# the command succeeds, says where the output is, and the output holds a clean run of every
# built-in scenario for both deliverables.
#
#   main_job_test.sh SOURCE_DIR KRTA_SIM
set -euo pipefail
source_dir=$1
sim=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/krta-main-job.XXXXXX")
trap 'rm -rf "$out"' EXIT

log="$out.log"
if ! bash "$source_dir/scripts/run.sh" --skip-setup --skip-build --no-report --sim "$sim" \
        --out "$out" -- --quiet >"$log" 2>&1; then
    cat "$log"
    echo "main_job_test: scripts/run.sh failed" >&2
    exit 1
fi
grep -q "run.sh: simulator output in $out" "$log" || { cat "$log"; echo "no output folder printed" >&2; exit 1; }
# Output that is not a terminal gets no progress bar.
if grep -q $'\r' "$log"; then echo "main_job_test: progress drawn into a pipe" >&2; exit 1; fi

scenarios=$("$sim" --list | wc -l)
runs=$(grep -c '"deliverable":' "$out/index.json")
clean=$(grep -c '"result":"ok"' "$out/index.json")
if [ "$runs" -ne $((2 * scenarios)) ] || [ "$clean" -ne "$runs" ]; then
    cat "$out/index.json"
    echo "main_job_test: $runs runs, $clean clean; expected $((2 * scenarios)) clean runs" >&2
    exit 1
fi
grep -qx "$runs runs: $runs clean, 0 failed" "$log" || { cat "$log"; echo "main_job_test: no tally of the runs" >&2; exit 1; }
for run in $(sed -n 's/.*"folder":"\([^"]*\)".*/\1/p' "$out/index.json"); do
    for file in summary.json calls.jsonl frames.jsonl; do
        [ -s "$out/$run/$file" ] || { echo "main_job_test: $run/$file missing" >&2; exit 1; }
    done
done
rm -f "$log"
echo "main_job_test: $runs clean runs"
