#!/bin/bash
# krta-sim's command line as a user meets it: bad scenarios stop everything before any run
# with file:line:column, a run with host errors exits non-zero and lists them, --list names the
# built-in scenarios.
#
#   cli_test.sh KRTA_SIM
set -uo pipefail
sim=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/krta-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "cli_test: $*" >&2; failures=$((failures + 1)); }

# Runs the simulator; leaves its exit status in rc and its output in $work/stdout, stderr.
run() { "$sim" "$@" >"$work/stdout" 2>"$work/stderr"; rc=$?; }

printf '# good\nflaps 30\nwait 1s\n' >"$work/good.scn"
printf '# bad\nflaps 30\nwait 1s\ngear sideways\n' >"$work/bad.scn"
run -f "$work/good.scn" -f "$work/bad.scn" -o "$work/out-bad"
[ $rc -eq 2 ] || fail "a bad scenario line: exit $rc, expected 2"
grep -q "bad.scn:4:6: expected down or up, found \"sideways\"" "$work/stderr" ||
    fail "a bad scenario line: no file:line:column message: $(cat "$work/stderr")"
[ ! -e "$work/out-bad" ] || fail "a bad scenario line: a run started anyway"

run no-such-scenario -o "$work/out-unknown"
[ $rc -eq 2 ] || fail "an unknown built-in scenario: exit $rc, expected 2"
grep -q 'no built-in scenario "no-such-scenario"' "$work/stderr" || fail "unknown scenario not named"

printf '# moves a handle that is no layer\nsend 42 1 999 1000\nwait 100ms\n' >"$work/host-error.scn"
run -a durro -f "$work/host-error.scn" -o "$work/out-error"
[ $rc -eq 1 ] || fail "host errors: exit $rc, expected 1"
grep -q "durro / host-error: FAILED" "$work/stdout" || fail "host errors: run not marked failed"
grep -q "host error: .*999" "$work/stdout" || fail "host errors: not listed on the terminal"
grep -q '"result":"failed"' "$work/out-error/index.json" || fail "host errors: index not marked"

run -a pellan -f "$work/good.scn" -o "$work/out-good"
[ $rc -eq 0 ] || fail "a clean run: exit $rc"
grep -q "simulated 1.000 s in 61 frames at 60 fps" "$work/stdout" || fail "no run summary: $(cat "$work/stdout")"
grep -q "output: " "$work/stdout" || fail "the output folder is not printed"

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

[ $failures -eq 0 ] && echo "cli_test: passed"
exit $((failures > 0))
