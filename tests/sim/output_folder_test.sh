#!/bin/bash
# krta-sim's output folder as calls meet it: a second call into a folder that a call is writing
# is refused at once naming the first; an interrupted call (Ctrl-C) leaves the runs that
# finished and an index that marks the others interrupted, and nothing of an earlier call;
# scenario files named ...scn, ..scn or CON.scn get folders of their own inside the output
# folder; the same input gives the same bytes, twice and with -j 1 and -j 4, a double free's
# host error included.
#
#   output_folder_test.sh KRTA_SIM TINY_PLUGIN TINY_DOUBLE_FREE_PLUGIN [EMULATOR]
#
# With EMULATOR (the Windows build: wine-run.sh) the simulator runs under it and is given the
# paths as a Windows program sees them; signals are not tried there.
set -uo pipefail
sim=$1
tiny=$2
double_free=$3
emulator=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/krta-out-folder.XXXXXX")
background=""
cleanup() {
    [ -z "$background" ] || kill -KILL -- "-$background" 2>/dev/null || kill -KILL "$background" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "output_folder_test: $*" >&2; failures=$((failures + 1)); }

# A path as the simulator is given it.
p() { if [ -n "$emulator" ]; then echo "Z:$1"; else echo "$1"; fi; }
# Runs the simulator; leaves its exit status in rc and its output in $work/stdout, stderr.
run() { ${emulator:+"$emulator"} "$sim" "$@" >"$work/stdout" 2>"$work/stderr"; rc=$?; }
# Where two output folders' runs part, as krta-sim diff says it (its first lines): the failure
# message of a check that they are the same.
parting() { ${emulator:+"$emulator"} "$sim" diff "$(p "$1")" "$(p "$2")" 2>&1 | grep -v ': identical' | head -8; }
# Waits up to 120 s for a path to exist.
await() {
    for _ in $(seq 1200); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

printf '# first\nsend 27 0 0 10\nwait 100ms\n' >"$work/first.scn"
printf '# last\nsend 27 0 0 20\nwait 100ms\n' >"$work/last.scn"
# About 20 s of wall time in steps of 100 ms (the tiny plug-in's command 96 sleeps).
{ echo "# slow"; for _ in $(seq 200); do echo "send 96 100"; done; } >"$work/slow.scn"

# --- Two calls, one folder; Ctrl-C --------------------------------------------------------
# An earlier call's runs at another frame rate and its report, then a call whose second run is
# slow; while it runs, a second call into the folder is refused naming it.
out="$work/shared"
run -a pellan -j 1 -r 120 gear flaps -o "$(p "$out")"
[ $rc -eq 0 ] || fail "the earlier call: exit $rc: $(cat "$work/stderr")"
mkdir -p "$out/_report"
for f in index.html _report/report.js layers-pellan.html notes.txt; do echo earlier >"$out/$f"; done

jobs_of_case="1"
[ -n "$emulator" ] || jobs_of_case="1 4"
for jobs in $jobs_of_case; do
    what="-j $jobs"
    if [ -n "$emulator" ]; then
        "$emulator" "$sim" --plugin "$(p "$tiny")" -j "$jobs" -f "$(p "$work/first.scn")" \
            -f "$(p "$work/slow.scn")" -f "$(p "$work/last.scn")" -o "$(p "$out")" \
            >"$work/a.stdout" 2>"$work/a.stderr" &
    else
        # A process group of its own, as a terminal's Ctrl-C reaches it.
        setsid "$sim" --plugin "$tiny" -j "$jobs" -f "$work/first.scn" -f "$work/slow.scn" \
            -f "$work/last.scn" -o "$out" >"$work/a.stdout" 2>"$work/a.stderr" &
    fi
    background=$!
    await "$out/.partial/tiny_plugin/slow" || fail "$what: the slow run never started: $(cat "$work/a.stderr")"
    await "$out/tiny_plugin/first" || fail "$what: the first run was never moved into place"
    run -a pellan flaps -o "$(p "$out")"
    [ $rc -eq 2 ] || fail "$what: a second call into the folder: exit $rc, expected 2"
    grep -qE "the output folder .*shared is being written by another call \(pid [0-9]+: .*krta-sim.* -f .*slow\.scn" "$work/stderr" ||
        fail "$what: the refusal does not name the other call: $(cat "$work/stderr")"
    [ -d "$out/.partial/tiny_plugin/slow" ] || fail "$what: the refused call touched the running one's files"
    run -a pellan flaps -o "$(p "$work/elsewhere-$jobs")"
    [ $rc -eq 0 ] || fail "$what: a call into another folder meanwhile: exit $rc"

    if [ -n "$emulator" ]; then
        wait "$background"
        rc=$?
        background=""
        [ $rc -eq 0 ] || fail "$what: the slow call: exit $rc: $(cat "$work/a.stderr")"
        expected="first:ok slow:ok last:ok"
    else
        kill -INT -- "-$background"
        wait "$background"
        rc=$?
        background=""
        [ $rc -eq 130 ] || fail "$what: Ctrl-C: exit $rc, expected 130: $(cat "$work/a.stderr")"
        grep -qE "^3 runs: [0-9] clean, 0 failed, [12] interrupted$" "$work/a.stdout" ||
            fail "$what: Ctrl-C: no tally of the interrupted runs: $(cat "$work/a.stdout")"
        if [ "$jobs" = 1 ]; then expected="first:ok slow:interrupted last:interrupted"
        else expected="first:ok slow:interrupted last:ok"; fi
    fi
    results=$(tr -d '\n ' <"$out/index.json" | grep -oE '"scenario":"[a-z]+"|"result":"[a-z]+"' |
              sed 's/.*:"\(.*\)"/\1/' | paste -d: - - | tr '\n' ' ' | sed 's/ $//')
    [ "$results" = "$expected" ] || fail "$what: index.json holds \"$results\", expected \"$expected\""
    for gone in pellan index.html _report layers-pellan.html .partial .krta-sim.lock .index.json.tmp; do
        [ ! -e "$out/$gone" ] || fail "$what: $gone is left in the folder"
    done
    [ -f "$out/notes.txt" ] || fail "$what: a file the simulator did not write was removed"
    for run_folder in $(sed -n 's/.*"folder":"\([^"]*\)","result":"ok".*/\1/p' "$out/index.json"); do
        [ -s "$out/$run_folder/summary.json" ] || fail "$what: $run_folder has no summary"
    done
    # The next call into the folder starts clean again.
    run -a pellan -j 1 -r 120 gear flaps -o "$(p "$out")"
    [ $rc -eq 0 ] || fail "$what: a call after it: exit $rc: $(cat "$work/stderr")"
    [ ! -e "$out/tiny_plugin" ] || fail "$what: the interrupted call's runs mix into the next call's"
done

# --- Run folders from scenario file names ---------------------------------------------------
# intent | file | its run's folder inside the output folder | builds (a Windows program cannot
# open a file named like a device, whatever its folder)
names="$work/names"
mkdir -p "$names"
args=()
i=0
while IFS='|' read -r intent file folder builds; do
    [ -n "$intent" ] || continue
    [ "$builds" = both ] || [ -z "$emulator" ] || continue
    i=$((i + 1))
    mkdir -p "$names/d$i"
    printf '# %s\nflaps 30\nwait 100ms\n' "$intent" >"$names/d$i/$file"
    args+=(-f "$(p "$names/d$i/$file")")
    expected_folders+=("$folder")
done <<TABLE
a stem that is ..|...scn|__|both
a stem that is .|..scn|_|both
a device name Windows reserves|CON.scn|_CON|native
a second file whose stem is ..|...scn|__-2|both
a stem with a trailing dot and blank|x. .scn|x__|both
TABLE
parent="$work/names-parent"
mkdir -p "$parent"
run -j 2 "${args[@]}" -o "$(p "$parent/out")"
[ $rc -eq 0 ] || fail "names: exit $rc: $(cat "$work/stderr")"
[ "$(ls -A "$parent")" = out ] || fail "names: wrote outside the output folder: $(ls -A "$parent")"
for deliverable in pellan durro; do
    for folder in "${expected_folders[@]}"; do
        [ -s "$parent/out/$deliverable/$folder/summary.json" ] || fail "names: no run in $deliverable/$folder"
    done
done
runs=$(grep -c '"deliverable":' "$parent/out/index.json")
[ "$runs" -eq $((2 * ${#expected_folders[@]})) ] || fail "names: $runs runs in the index"

# A file name that is not UTF-8 (Linux allows any bytes): its runs play, side by side too, and
# the outputs and its folder name it with U+FFFD.
if [ -z "$emulator" ]; then
    latin1="$work/latin1/caf"$'\xe9'".scn"
    mkdir -p "$work/latin1"
    printf '# t\nflaps 30\nwait 100ms\n' >"$latin1"
    run -j 2 -f "$latin1" -o "$work/latin1-out"
    [ $rc -eq 0 ] || fail "a file name that is not UTF-8: exit $rc: $(cat "$work/stdout" "$work/stderr")"
    python3 -c 'import json, sys; runs = json.load(open(sys.argv[1], encoding="utf-8"))["runs"]
assert [(r["scenario"], r["source"], r["folder"]) for r in runs] == [("caf\ufffd", "caf\ufffd.scn", d + "/caf\ufffd") for d in ("pellan", "durro")], runs' \
        "$work/latin1-out/index.json" 2>"$work/py" || fail "a file name that is not UTF-8: $(cat "$work/py")"
fi

# --- The same input, the same bytes -------------------------------------------------------
# Built-in runs, a host error of a double free (in the run and in the teardown check), a 4 GiB
# request, played twice one after the other and once side by side.
printf '# gives a block back twice\nsend 12\nwait 100ms\nsend 98\nsend 97\nwait 100ms\n' >"$work/double-free.scn"
for call in "1 a" "1 b" "4 c"; do
    set -- $call
    run -j "$1" -a durro gear flaps -o "$(p "$work/same-builtin-$2")"
    [ $rc -eq 0 ] || fail "same bytes: built-in runs with -j $1: exit $rc"
    run -j "$1" --plugin "$(p "$double_free")" -f "$(p "$work/double-free.scn")" -f "$(p "$work/first.scn")" \
        -o "$(p "$work/same-plugin-$2")"
    [ $rc -eq 1 ] || fail "same bytes: the double free with -j $1: exit $rc, expected 1"
done
for kind in builtin plugin; do
    for other in b c; do
        diff -r "$work/same-$kind-a" "$work/same-$kind-$other" >"$work/diff" ||
            fail "same bytes: $kind runs differ between calls a and $other: $(parting "$work/same-$kind-a" "$work/same-$kind-$other"); $(head -c 2000 "$work/diff")"
    done
done
summary="$work/same-plugin-a/tiny_double_free_plugin/double-free/summary.json"
grep -q "KRTA_FreeMemory: block [0-9]* was already released" "$summary" ||
    fail "same bytes: the double free is not named by its block: $(grep -o '"host_errors":[^]]*' "$summary")"
grep -q "command 12 between CMD_INIT and CMD_TERMINATE: host error: KRTA_FreeMemory: block [0-9]* was already released" "$summary" ||
    fail "same bytes: the teardown check does not name the block"
grep -q "KRTA_AllocMemory: 4,294,967,295 bytes refused" "$summary" || fail "same bytes: the 4 GiB block was not refused"
grep -q "KRTA_ResizeMemory: 4,294,967,295 bytes refused" "$summary" || fail "same bytes: the 4 GiB resize was not refused"
if grep -qE "0x[0-9a-fA-F]{6,}|@address" "$summary"; then fail "same bytes: an address in the summary"; fi

[ $failures -eq 0 ] && echo "output_folder_test: passed"
exit $((failures > 0))
