#!/bin/bash
# krta-sim's command line as a user meets it: every bad command line, scenario or scene file
# exits 2 with a message that says what is wrong before anything is written; a run with host
# errors exits 1 and lists them; a clean call ends with its tally; runs played side by side (-j)
# write what serial runs write; --list names the built-in scenarios; scripts/run.sh writes
# nothing when the simulator refuses its arguments.
#
#   cli_test.sh KRTA_SIM
set -uo pipefail
sim=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/krta-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "cli_test: $*" >&2; failures=$((failures + 1)); }

# Runs the simulator; leaves its exit status in rc and its output in $work/stdout, stderr.
run() { "$sim" "$@" >"$work/stdout" 2>"$work/stderr"; rc=$?; }
# Where two output folders' runs part, as krta-sim diff says it (its first lines): the failure
# message of a check that they are the same.
parting() { "$sim" diff "$1" "$2" 2>&1 | grep -v ': identical$' | head -8; }

printf '# good\nflaps 30\nwait 1s\n' >"$work/good.scn"
printf '# bad\nflaps 30\nwait 1s\ngear sideways\n' >"$work/bad.scn"
printf '# typo\nflaps 30\nsend 42 1 @layer:nowhere 300\n' >"$work/typo-layer.scn"
printf '{"objects": [{"name": "atl", "role": "tug"}]}' >"$work/no-aircraft.json"
printf '{"objects": [' >"$work/not-json.json"
printf '{"format": 2, "objects": [{"name": "pellan", "role": "aircraft"}]}' >"$work/format-2.json"
mkdir -p "$work/a" "$work/b" "$work/folder.glb"
mkfifo "$work/pipe.json" "$work/pipe.gltf"
printf '# one\nflaps 30\nwait 100ms\n' >"$work/a/same.scn"
printf '# two\nflaps 100\nwait 100ms\n' >"$work/b/same.scn"

printf 'glTF' >"$work/not-a-model.glb"
# A model that holds two layers of a name pellan looks up, and one durro does not.
printf '{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"jet","extras":{"krta":{"role":"aircraft"}},"children":[1,2]},{"name":"Z_1door"},{"name":"Z_1door"}]}' >"$work/two-doors.gltf"

# Calls that must stop before any run: intent | arguments | stderr must match (grep -E).
# Each exits 2, says so once (the runs of both deliverables, each probed in a process of its
# own, share one message) and leaves its output folder unmade.
while IFS='|' read -r intent args pattern; do
    [ -n "$intent" ] || continue
    out="$work/out-refused"
    # shellcheck disable=SC2086  # the arguments are words of the table
    run $args -o "$out"
    [ $rc -eq 2 ] || fail "$intent: exit $rc, expected 2 ($(cat "$work/stderr"))"
    grep -qE -- "$pattern" "$work/stderr" || fail "$intent: stderr lacks /$pattern/: $(cat "$work/stderr")"
    told=$(grep -cE -- "$pattern" "$work/stderr")
    [ "$told" -le 1 ] || fail "$intent: told $told times: $(cat "$work/stderr")"
    [ ! -e "$out" ] || fail "$intent: the output folder was made"
    rm -rf "$out"
done <<TABLE
misspelt option|--aircarft|krta-sim: .*--aircarft
scenario file missing|-f $work/nosuch.scn|cannot read the scenario file .*nosuch\.scn: no such file
scenario file is a folder|-f $work/a|cannot read the scenario file .*: not a file
jobs zero|-j 0|--jobs: 0 is out of range: from 1 to 1024
jobs not a number|-j many|--jobs: not a whole number: "many"
negative frame rate|-r -5|--frame-rate: -5 is out of range: from 1 to 1000
frame rate zero|-r 0|--frame-rate: 0 is out of range
frame rate above the top|-r 1001|--frame-rate: 1001 is out of range
frame rate not a number|-r abc|--frame-rate: not a whole number: "abc"
frame rate with a fraction|-r 2.5|--frame-rate: not a whole number: "2.5"
unknown aircraft|-a nosuch|--aircraft: nosuch not in
scene file missing|--scene $work/nosuch.json|nosuch\.json: does not exist
scene file is a folder|--scene $work/a|/a: is a folder, not a file
model is a folder|--scene $work/folder.glb|folder\.glb: is a folder, not a file
scene file is a pipe (no wait for a writer)|--scene $work/pipe.json|pipe\.json: is not a regular file \(a pipe
model is a pipe (no wait for a writer)|--scene $work/pipe.gltf|pipe\.gltf: is not a regular file \(a pipe
scene without an aircraft|--scene $work/no-aircraft.json|no-aircraft\.json: the scene needs exactly one object with the role aircraft, found 0
scenario names a layer the scene lacks|-f $work/typo-layer.scn|typo-layer\.scn:3:11: expected a layer of the scene, found @layer:nowhere
scene file of another format|--scene $work/format-2.json|format-2\.json: "format" 2, but this krta-sim reads scene files of format 1
scene not JSON|--scene $work/not-json.json|not-json\.json: not valid JSON
model that cannot be read|--scene $work/not-a-model.glb|not-a-model\.glb: not a glTF 2\.0 model that can be read
model with two layers of a looked-up name|--scene $work/two-doors.gltf -a pellan|two-doors\.gltf: .*Z_1door
unknown built-in scenario|no-such-scenario|no built-in scenario "no-such-scenario"
bad scenario line|-f $work/good.scn -f $work/bad.scn|bad\.scn:4:6: expected down or up, found "sideways"
TABLE

printf '# moves a handle that is no layer\nsend 42 1 999 1000\nwait 100ms\n' >"$work/host-error.scn"
run -a durro -f "$work/host-error.scn" -o "$work/out-error"
[ $rc -eq 1 ] || fail "host errors: exit $rc, expected 1"
grep -q "durro / host-error: FAILED" "$work/stdout" || fail "host errors: run not marked failed"
grep -q "host error (10 times in a row): .*999" "$work/stdout" || fail "host errors: not listed on the terminal: $(cat "$work/stdout")"
grep -q '"result":"failed"' "$work/out-error/index.json" || fail "host errors: index not marked"
grep -qx "1 run: 0 clean, 1 failed" "$work/stdout" || fail "host errors: no tally: $(cat "$work/stdout")"

run -a pellan -f "$work/good.scn" -o "$work/out-good"
[ $rc -eq 0 ] || fail "a clean run: exit $rc"
grep -q "simulated 1.000 s in 61 frames at 60 fps" "$work/stdout" || fail "no run summary: $(cat "$work/stdout")"
grep -qx "1 run: 1 clean, 0 failed" "$work/stdout" || fail "a clean run: no tally: $(cat "$work/stdout")"
grep -q "output: " "$work/stdout" || fail "the output folder is not printed"

# Two scenario files of one name: the second run's folder gets a suffix and the terminal names it.
run -a durro -f "$work/a/same.scn" -f "$work/b/same.scn" -o "$work/out-same"
[ $rc -eq 0 ] || fail "same names: exit $rc"
grep -qx "durro / same: ok" "$work/stdout" || fail "same names: first run not shown: $(cat "$work/stdout")"
grep -qx "durro / same (in durro/same-2): ok" "$work/stdout" || fail "same names: second folder not shown: $(cat "$work/stdout")"
grep -q '"title": "two"' "$work/out-same/durro/same-2/summary.json" || fail "same names: durro/same-2 is not the second file's run"
grep -qx "2 runs: 2 clean, 0 failed" "$work/stdout" || fail "same names: tally"

# Runs played side by side, each in a process of its own, write what one process playing them
# one after the other writes, byte for byte; the terminal shows them in the same order.
run -j 1 -o "$work/serial" flaps gear landing-run path-towed -f "$work/a/same.scn" -f "$work/host-error.scn"
serial_rc=$rc
sed '$d' "$work/stdout" >"$work/serial.txt"
run -j 5 -o "$work/parallel" flaps gear landing-run path-towed -f "$work/a/same.scn" -f "$work/host-error.scn"
[ $rc -eq $serial_rc ] || fail "-j 5: exit $rc, -j 1 exits $serial_rc"
sed '$d' "$work/stdout" >"$work/parallel.txt"
diff -r "$work/serial" "$work/parallel" >"$work/diff" ||
    fail "-j 5 writes other files than -j 1: $(parting "$work/serial" "$work/parallel"); $(head -5 "$work/diff")"
cmp -s "$work/serial.txt" "$work/parallel.txt" || fail "-j 5 prints other lines than -j 1: $(diff "$work/serial.txt" "$work/parallel.txt" | head -5)"
grep -qx "12 runs: 10 clean, 2 failed" "$work/parallel.txt" || fail "-j 5: tally: $(tail -1 "$work/parallel.txt")"

# Without the trace (--no-trace) the same runs write the same summaries and index, byte for byte,
# and no line files, serial or side by side; trace files an earlier call left are removed; the
# terminal and the exit status are those of the traced call.
for jobs in 1 5; do
    out="$work/untraced-$jobs"
    mkdir -p "$out/pellan/flaps"
    printf 'stale\n' >"$out/pellan/flaps/calls.jsonl"
    printf 'stale\n' >"$out/pellan/flaps/frames.jsonl"
    run -j $jobs --no-trace -o "$out" flaps gear landing-run path-towed -f "$work/a/same.scn" -f "$work/host-error.scn"
    [ $rc -eq $serial_rc ] || fail "--no-trace -j $jobs: exit $rc, the traced call exits $serial_rc"
    sed '$d' "$work/stdout" >"$work/untraced.txt"
    cmp -s "$work/serial.txt" "$work/untraced.txt" || fail "--no-trace -j $jobs prints other lines: $(diff "$work/serial.txt" "$work/untraced.txt" | head -5)"
    traces=$(find "$out" -name '*.jsonl')
    [ -z "$traces" ] || fail "--no-trace -j $jobs wrote or left $traces"
    diff -r -x '*.jsonl' "$work/serial" "$out" >"$work/diff" || fail "--no-trace -j $jobs writes other summaries or index: $(head -5 "$work/diff")"
    [ "$(find "$out" -name summary.json | wc -l)" -eq 12 ] || fail "--no-trace -j $jobs: not a summary for each of the 12 runs"
done
for args in "--no-trace --with-world flaps" "--no-trace --live -a pellan"; do
    read -ra argv <<<"$args"
    "$sim" "${argv[@]}" -o "$work/out-refused" </dev/null >"$work/stdout" 2>"$work/stderr"
    rc=$?
    [ $rc -eq 2 ] || fail "$args: exit $rc, expected 2"
    grep -q "excludes" "$work/stderr" || fail "$args: not told why: $(cat "$work/stderr")"
    [ ! -e "$work/out-refused" ] || fail "$args: wrote $(ls -A "$work/out-refused")"
done

# Runs that cannot start (no plug-in there) are told on stderr and counted, serial or not.
for jobs in 1 3; do
    run -j $jobs --plugin-dir "$work/nowhere" flaps gear -a durro -o "$work/out-noplugin-$jobs"
    [ $rc -eq 1 ] || fail "no plug-in, -j $jobs: exit $rc, expected 1"
    grep -q "krta-sim: durro / flaps: " "$work/stderr" || fail "no plug-in, -j $jobs: not told: $(cat "$work/stderr")"
    grep -qx "2 runs: 0 clean, 0 failed, 2 could not start" "$work/stdout" || fail "no plug-in, -j $jobs: tally: $(cat "$work/stdout")"
done

run --list
[ "$(wc -l <"$work/stdout")" -ge 24 ] || fail "--list shows $(wc -l <"$work/stdout") scenarios"
grep -q "^full-flight " "$work/stdout" || fail "--list lacks full-flight"

# The live stand's simulator side: lines on standard input, events on standard output, and a
# command line that asks for something it cannot do refused before anything starts.
printf 'gear up\n!frames 3\nflaps 300\n' | "$sim" --live -o "$work/live" --name by-hand >"$work/stdout" 2>"$work/stderr"
rc=$?
[ $rc -eq 0 ] || fail "--live: exit $rc: $(cat "$work/stderr")"
head -n 1 "$work/stdout" | grep -q '^{"event":"ready"' || fail "--live: the first event is not ready"
tail -n 1 "$work/stdout" | grep -q '^{"event":"end","result":"ok"' || fail "--live: the last event is not a clean end"
grep -q '"text":"by-hand.scn:[0-9]*:7: expected a flap setting' "$work/stdout" || fail "--live: no parser message for a bad line"
[ -f "$work/live/pellan/by-hand/by-hand.scn" ] && [ -f "$work/live/pellan/by-hand/summary.json" ] ||
    fail "--live: the run's folder lacks its scenario or summary"
# Each case: arguments | expected exit status | what it tries.
live_cases=(
    "--live -a both|2|both deliverables in one live stand"
    "--live flaps|2|a built-in scenario with --live"
    "--live --list|2|--list with --live"
    "--live --name ../up|1|a run name that leaves the output folder"
)
for case in "${live_cases[@]}"; do
    IFS='|' read -r args expected what <<<"$case"
    read -ra argv <<<"$args"
    "$sim" "${argv[@]}" -o "$work/live-bad" </dev/null >"$work/stdout" 2>"$work/stderr"
    rc=$?
    [ $rc -eq "$expected" ] || fail "$what: exit $rc, expected $expected"
done
[ ! -e "$work/live-bad/pellan" ] || [ -z "$(ls "$work/live-bad/pellan")" ] || fail "a refused live command line started a run"
run --name x -f "$work/good.scn" -o "$work/out-name"
[ $rc -ne 0 ] || fail "--name without --live was taken"
run --help
[ $rc -eq 0 ] || fail "--help: exit $rc"
grep -q -- "--frame-rate" "$work/stdout" || fail "--help lacks --frame-rate"

# A disk that fills up under a call: a run whose trace cannot be written fails the call (exit 1),
# says which run it could not write and is never counted clean, and nothing of it is moved into
# place; an index.json that cannot be written whole is not left at all (neither empty nor cut).
# A file size limit (ulimit -f, KiB; the signal it raises ignored) stands for the full disk
# (64 KiB: room for a run's description with its scene, not for the run's trace of 100 KB):
# limit KiB | what cannot be written (grep -E on stderr) | index.json is left
while IFS='|' read -r limit pattern index_left; do
    out="$work/out-full-$limit"
    (trap '' XFSZ; ulimit -f "$limit"; exec "$sim" -a pellan -j 1 --no-progress -f "$work/good.scn" -o "$out") \
        >"$work/stdout" 2>"$work/stderr"
    rc=$?
    [ $rc -eq 1 ] || fail "full disk at $limit KiB: exit $rc, expected 1"
    grep -qE "$pattern" "$work/stderr" || fail "full disk at $limit KiB: no message: $(cat "$work/stderr")"
    ! grep -q "1 clean" "$work/stdout" || fail "full disk at $limit KiB: counted clean"
    [ ! -e "$out/pellan/good" ] || fail "full disk at $limit KiB: the cut run was moved into place"
    if [ "$index_left" = yes ]; then
        [ -s "$out/index.json" ] || fail "full disk at $limit KiB: no whole index.json"
    else
        [ ! -e "$out/index.json" ] || fail "full disk at $limit KiB: an index.json of $(wc -c <"$out/index.json") bytes was left"
    fi
    left=$(ls -A "$out" | grep -v -x -e pellan -e index.json)
    [ -z "$left" ] || fail "full disk at $limit KiB: left behind: $left"
done <<TABLE
64|cannot write the trace in .*pellan/good|yes
1|cannot write .*index\.json .*nothing of it was left|no
TABLE

# Standard output that cannot be written (a full disk): every command that prints fails and
# says so. intent | standard input | arguments (split on spaces; @ the work folder)
if [ -w /dev/full ]; then
    while IFS='|' read -r intent input args; do
        [ -n "$intent" ] || continue
        # shellcheck disable=SC2086  # the arguments are words of the table
        printf '%b' "$input" | "$sim" ${args//@/$work} >/dev/full 2>"$work/stderr"
        rc=$?
        [ $rc -ne 0 ] || fail "$intent into a full disk: exit 0"
        grep -q "cannot write to standard output" "$work/stderr" ||
            fail "$intent into a full disk: no message: $(cat "$work/stderr")"
    done <<TABLE
the list of scenarios||--list
the layers as JSON||layers -a durro --json
the layers as text||layers -a pellan
a batch of runs||-a pellan -j 1 flaps -o @/out-stdout-batch
runs side by side||-a pellan -j 2 flaps gear -o @/out-stdout-parallel
the help||--help
the live stand|wait 1s\\nfinish\\n|--live -a pellan -o @/out-stdout-live
TABLE
fi

# A plug-in named without a folder is the file of that name in the current folder, never one the
# loader would find on its search path: a copy of the test plug-in named like the maths library
# every process has loaded.
if [ -n "${KRTA_TINY_PLUGIN:-}" ]; then
    mkdir -p "$work/named"
    cp "$KRTA_TINY_PLUGIN" "$work/named/libm.so.6"
    (cd "$work/named" && "$sim" --plugin libm.so.6 -f "$work/good.scn" -o "$work/out-named") >"$work/stdout" 2>"$work/stderr"
    rc=$?
    [ $rc -eq 0 ] || fail "a plug-in named without a folder: exit $rc: $(cat "$work/stderr")"
    grep -q '"deliverable":"libm.so"' "$work/out-named/index.json" 2>/dev/null ||
        fail "a plug-in named without a folder: not the file in the current folder: $(cat "$work/stdout")"
fi

# The main job with a scenario that does not parse: the simulator's message and status, and no
# folder, no report and no "output in" line.
bash "$root/scripts/run.sh" --skip-setup --skip-build --sim "$sim" --out "$work/job" -- -f "$work/bad.scn" \
    >"$work/stdout" 2>"$work/stderr"
rc=$?
[ $rc -eq 2 ] || fail "run.sh with a bad scenario: exit $rc, expected 2"
grep -q "bad.scn:4:6" "$work/stderr" || fail "run.sh with a bad scenario: no message: $(cat "$work/stderr")"
[ ! -e "$work/job" ] || fail "run.sh with a bad scenario: wrote $(ls -A "$work/job")"
! grep -q "output in" "$work/stdout" || fail "run.sh with a bad scenario: claims output"

# The main job untraced: the runs' summaries, and no report pages over frames it never wrote.
bash "$root/scripts/run.sh" --skip-setup --skip-build --sim "$sim" --out "$work/job-untraced" -- --no-trace -q flaps \
    >"$work/stdout" 2>"$work/stderr"
rc=$?
[ $rc -eq 0 ] || fail "run.sh --no-trace: exit $rc: $(cat "$work/stderr")"
[ -f "$work/job-untraced/pellan/flaps/summary.json" ] || fail "run.sh --no-trace: no summary"
[ ! -e "$work/job-untraced/index.html" ] || fail "run.sh --no-trace: made a report without frames"
grep -q "no browser report: --no-trace" "$work/stdout" || fail "run.sh --no-trace: not told why there is no report"

[ $failures -eq 0 ] && echo "cli_test: passed"
exit $((failures > 0))
