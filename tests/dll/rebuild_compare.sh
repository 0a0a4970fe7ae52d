#!/bin/bash
# Builds the deliverables again as a release does, from a copy of the source tree in another
# folder, into another build folder, at another time, and compares them byte for byte with the
# files this build made and its tests loaded. Equal files mean two things at once: the build
# does not depend on its folders or its time, and the files that ship (scripts/release.sh) are
# the files that were tested.
#
#   rebuild_compare.sh SOURCE_DIR PRESET WORK_DIR JOBS FILE...
#
# PRESET is the release configure preset of this platform (release-native, release-windows);
# WORK_DIR is emptied and receives the copy and its build; each FILE (a built deliverable) and
# FILE.debug are compared with the rebuilt file of the same name. Exit 1 names every file that
# differs.
set -uo pipefail

[ $# -ge 5 ] || { echo "usage: rebuild_compare.sh SOURCE_DIR PRESET WORK_DIR JOBS FILE..." >&2; exit 2; }
source_dir=$1 preset=$2 work=$3 jobs=$4
shift 4

rm -rf "$work"
# Another depth and other names than the tested build's folders.
copy="$work/another-source-folder/krta"
build="$copy/out-of-the-way/release-build"
mkdir -p "$copy" || exit 1

# The source tree without build trees, outputs, installed packages and version control.
(cd "$source_dir" && tar --exclude=./build --exclude=./out --exclude=./dist --exclude=./.git \
     --exclude=node_modules -cf - .) | tar -xf - -C "$copy" || exit 1

cd "$copy" || exit 1
if ! cmake --preset "$preset" -B "$build" >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "rebuild_compare.sh: configuring $preset failed" >&2
    exit 1
fi
if ! cmake --build "$build" -j "$jobs" --target pellan durro >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    echo "rebuild_compare.sh: building $preset failed" >&2
    exit 1
fi

status=0
for file in "$@"; do
    for tested in "$file" "$file.debug"; do
        rebuilt="$build/bin/$(basename "$tested")"
        if cmp -s "$tested" "$rebuilt"; then
            echo "same: $(basename "$tested") ($(stat -c %s "$tested") bytes)"
        else
            echo "DIFFERENT: $tested and $rebuilt:"
            cmp "$tested" "$rebuilt" 2>&1 | head -n 1
            echo "  $(cmp -l "$tested" "$rebuilt" 2>/dev/null | wc -l) bytes differ"
            status=1
        fi
    done
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
