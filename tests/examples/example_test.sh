#!/bin/bash
# The example plug-in project (examples/plugin) as its author builds and checks it, in a scratch
# folder of this build: configured against the given host library, built, played through
# krta-sim --plugin (the strut must move and the run be clean) and passed through
# krta-sim validate --level 4.
#
#   example_test.sh native|windows SOURCE_DIR BUILD_DIR KRTA_SIM HOST_LIBRARY
set -u
mode=$1 src=$2 build=$3 sim=$4 library=$5
work=$build/tests/examples/example-project
rm -rf "$work" && mkdir -p "$work"
fail() { echo "example_test.sh: $*" >&2; exit 1; }

configure=(-S "$src/examples/plugin" -B "$work/build" -DKRTA_INCLUDE_DIR="$src" -DKRTA_LIBRARY="$library")
run=("$sim")
plugin=$work/build/example_plugin.so
if [ "$mode" = windows ]; then
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake")
    run=("$src/cmake/wine-run.sh" "$sim")
    plugin=$work/build/example_plugin.dll
fi
cmake "${configure[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
[ -f "$plugin" ] || fail "no $plugin"

# Played as any plug-in of the host: a clean run in which the strut turned.
"${run[@]}" --plugin "$plugin" -f "$src/examples/plugin/example.scn" -o "$work/out" -j 1 >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; fail "the example's run failed"; }
grep -q '"MoveLayer":"nosegear"' "$work/out/example_plugin/example/calls.jsonl" ||
    fail "the example's run made no MoveLayer call"

# Sound at level 4.
"${run[@]}" validate "$plugin" --level 4 --seconds 1 --seed 7 -o "$work/validate" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log"; fail "validate --level 4 found faults in the example"; }
grep -q "sound at level 4" "$work/validate.log" || { cat "$work/validate.log"; fail "validate did not say sound"; }
echo "example plug-in project: built ($mode), played and sound at level 4"
