#!/bin/bash
# The example plug-in project (examples/plugin) as its author builds and checks it, in a scratch
# folder of this build: configured against the given host library of this build tree, built,
# played through krta-sim --plugin (the strut must move and the run be clean) and passed through
# krta-sim validate --level 4; then the same from the developer archive of this build tree
# (scripts/release_package.py --devkit), unpacked in the scratch folder: its own example
# project, header and library, and its own krta-sim.
#
#   example_test.sh native|windows SOURCE_DIR BUILD_DIR KRTA_SIM HOST_LIBRARY
set -u
mode=$1 src=$2 build=$3 sim=$4 library=$5
work=$build/tests/examples/example-project
rm -rf "$work" && mkdir -p "$work"
fail() { echo "example_test.sh: $*" >&2; exit 1; }

# check_example EXAMPLE_DIR BUILD_DIR SIM CMAKE_ARGS...: the example configured, built, played
# and validated with the simulator SIM.
check_example() {
    local example=$1 tree=$2 simulator=$3
    shift 3
    local configure=(-S "$example" -B "$tree" "$@") run=("$simulator") plugin=$tree/example_plugin.so
    if [ "$mode" = windows ]; then
        configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
        run=("$src/cmake/wine-run.sh" "$simulator")
        plugin=$tree/example_plugin.dll
    fi
    cmake "${configure[@]}" >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; fail "configure failed"; }
    cmake --build "$tree" >"$tree.build.log" 2>&1 || { cat "$tree.build.log"; fail "build failed"; }
    [ -f "$plugin" ] || fail "no $plugin"

    # Played as any plug-in of the host: a clean run in which the strut turned.
    "${run[@]}" --plugin "$plugin" -f "$example/example.scn" -o "$tree.out" -j 1 >"$tree.run.log" 2>&1 ||
        { cat "$tree.run.log"; fail "the example's run failed"; }
    grep -q '"MoveLayer":"nosegear"' "$tree.out/example_plugin/example/calls.jsonl" ||
        fail "the example's run made no MoveLayer call"

    # Sound at level 4.
    "${run[@]}" validate "$plugin" --level 4 --seconds 1 --seed 7 -o "$tree.validate" >"$tree.validate.log" 2>&1 ||
        { cat "$tree.validate.log"; fail "validate --level 4 found faults in the example"; }
    grep -q "sound at level 4" "$tree.validate.log" || { cat "$tree.validate.log"; fail "validate did not say sound"; }
}

# From this build tree.
toolchain=$src/cmake/mingw-i686.cmake
check_example "$src/examples/plugin" "$work/from-tree" "$sim" -DKRTA_INCLUDE_DIR="$src" -DKRTA_LIBRARY="$library"

# From the developer archive: packed twice to the same bytes, unpacked, its sums right.
platform=linux
[ "$mode" = windows ] && platform=windows
for n in 1 2; do
    python3 "$src/scripts/release_package.py" --devkit --platform $platform --build "$build" \
        --out "$work/dist$n" --epoch 1797600000 >"$work/devkit.name" || fail "packing the developer archive failed"
done
archive=$(cat "$work/devkit.name")
cmp "$work/dist1/$archive" "$work/dist2/$archive" || fail "two packings of $archive differ"
mkdir -p "$work/kit"
case $archive in
    *.zip) python3 -m zipfile -e "$work/dist1/$archive" "$work/kit" ;;
    *) tar -xzf "$work/dist1/$archive" -C "$work/kit" ;;
esac
kit=$work/kit/$(basename "${archive%.zip}" .tar.gz)
(cd "$kit" && sha256sum --quiet -c SHA256SUMS) || fail "$archive: SHA256SUMS do not match"
kit_sim=$kit/bin/krta-sim
[ "$mode" = windows ] && kit_sim=$kit/bin/krta-sim.exe
[ "$mode" = windows ] || chmod +x "$kit_sim"  # zipfile -e keeps no modes
toolchain=$kit/cmake/mingw-i686.cmake
check_example "$kit/example" "$work/from-kit" "$kit_sim" -DKRTA_ROOT="$kit"
echo "example plug-in project: built ($mode) from the build tree and from $archive, played and sound at level 4"
