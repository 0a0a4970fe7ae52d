#!/bin/bash
# Every command of the project asked for its usage prints it and exits 0 before it installs,
# configures, builds or runs anything; a command that takes no arguments refuses one it does
# not know (exit 2) instead of starting a long build as if it had not been given.
#
# The programs a command would start (cmake, the package tools, node, Wine, valgrind ...) are
# replaced by stand-ins that write down that they were called; a case fails when any was.
#
#   help_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/krta-help.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

stubs="$scratch/bin"
mkdir -p "$stubs"
for program in cmake ctest ninja make npm npx apt-get apt dpkg dpkg-query sudo wine \
               wine64 valgrind clang clang++ gcc g++ i686-w64-mingw32-g++ chromium git; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/started"\nexit 1\n' "$program" "$scratch" \
        >"$stubs/$program"
    chmod +x "$stubs/$program"
done

failures=0
# check_case INTENT EXPECTED_STATUS EXPECTED_TEXT COMMAND...: runs COMMAND in the source tree
# with the stand-ins first on PATH; its status must be EXPECTED_STATUS, its output (both
# streams) must hold EXPECTED_TEXT, and no stand-in may have been started.
check_case() {
    local intent=$1 want_status=$2 want_text=$3
    shift 3
    rm -f "$scratch/started"
    local output status=0
    output=$(cd "$source_dir" && PATH="$stubs:$PATH" KRTA_BUILD_ROOT="$scratch/build" \
             timeout 60 "$@" 2>&1) || status=$?
    local fault=""
    [ "$status" -eq "$want_status" ] || fault="exit status $status, not $want_status"
    [[ $output == *"$want_text"* ]] || fault="${fault:+$fault; }no '$want_text' in its output"
    [ -f "$scratch/started" ] && fault="${fault:+$fault; }started: $(tr '\n' ';' <"$scratch/started")"
    [ -e "$scratch/build" ] && fault="${fault:+$fault; }made a build tree"
    if [ -n "$fault" ]; then
        echo "FAIL $* ($intent): $fault"
        printf '%s\n' "$output" | sed 's/^/    | /' | head -20
        failures=$((failures + 1))
    else
        echo "ok   $* ($intent)"
    fi
}

# intent | status | text the output must hold | command
while IFS='|' read -r intent status text command; do
    intent=$(echo "$intent" | sed 's/ *$//')
    status=$(echo "$status" | tr -d ' ')
    text=$(echo "$text" | sed 's/^ *//; s/ *$//')
    read -r -a words <<<"$command"
    check_case "$intent" "$status" "$text" "${words[@]}"
done <<'TABLE'
the test command's usage              | 0 | Usage: bash scripts/test.sh     | bash scripts/test.sh --help
the short form too                    | 0 | Usage: bash scripts/test.sh     | bash scripts/test.sh -h
a mistyped option builds nothing      | 2 | takes no arguments, not '--hlep' | bash scripts/test.sh --hlep
the release's usage                   | 0 | Usage: bash scripts/release.sh  | bash scripts/release.sh --help
the release takes no arguments        | 2 | takes no arguments              | bash scripts/release.sh dist
the benchmarks' usage                 | 0 | Usage: bash scripts/bench.sh    | bash scripts/bench.sh --help
memcheck's usage, not a test pattern  | 0 | Usage: bash scripts/memcheck.sh | bash scripts/memcheck.sh --help
the threads check's usage             | 0 | Usage: bash scripts/tsan.sh     | bash scripts/tsan.sh --help
the threads check takes no arguments  | 2 | takes no arguments              | bash scripts/tsan.sh 3
fuzzing's usage, not a bad SECONDS    | 0 | Usage: bash scripts/fuzz.sh     | bash scripts/fuzz.sh --help
a bad SECONDS is still refused        | 2 | SECONDS must be a whole number  | bash scripts/fuzz.sh ten
setup's usage installs nothing        | 0 | Usage: bash scripts/setup.sh    | bash scripts/setup.sh --help
setup takes no arguments              | 2 | takes no arguments              | bash scripts/setup.sh wine
the main job's usage                  | 0 | scripts/run.sh [options]        | bash scripts/run.sh --help
the main job refuses an unknown option | 2 | unknown option --hlep          | bash scripts/run.sh --hlep
the seed writer's usage writes nothing | 0 | Writes the hand-made seed      | python3 fuzz/seeds.py --help
the seed writer takes no arguments    | 1 | takes no arguments              | python3 fuzz/seeds.py fuzz/corpus
the benchmark summary's usage         | 0 | usage: summarize.py RESULTS.json | python3 bench/summarize.py --help
the instruction count's usage         | 0 | Usage: count_instructions.py    | python3 bench/count_instructions.py --help
the report builder's usage            | 0 | usage: node viewer/build-report.mjs | node viewer/build-report.mjs --help
TABLE

# The seed writer asked for help must not have rewritten the kept corpus.
if [ -n "$(find "$source_dir/fuzz/corpus/fuzz_export" -newer "$scratch/bin" -name 'seed-*' -print -quit)" ]; then
    echo "FAIL python3 fuzz/seeds.py --help rewrote the seeds"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { echo "help_test: $failures case(s) failed"; exit 1; }
echo "help_test: every command answers --help without starting anything"
