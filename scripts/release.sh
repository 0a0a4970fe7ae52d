#!/bin/bash
# The release: installs what is missing (scripts/setup.sh), builds the deliverables in Release
# for Windows (32-bit DLLs, preset release-windows) and as Linux shared objects (preset
# release-native), and writes dist/:
#
#   krta-plugins-VERSION-windows-x86.zip            pellan.dll, durro.dll, INSTALL.txt,
#   krta-plugins-VERSION-windows-x86-debug.zip      MANIFEST.json, SHA256SUMS and the layer
#   krta-plugins-VERSION-linux-x86_64.tar.gz        contracts (see below); the -debug archives
#   krta-plugins-VERSION-linux-x86_64-debug.tar.gz  hold each plug-in's debug file
#   krta-devkit-VERSION-windows-x86.zip             a plug-in author's kit: the host's header,
#   krta-devkit-VERSION-linux-x86_64.tar.gz         its (import) library, the stand-in host,
#                                                   krta-sim, the example project, the guide
#   SHA256SUMS                                      of the archives
#
# The same commit gives the same bytes in any folder at any time: every time stamp in the
# archives is the commit's time (SOURCE_DATE_EPOCH, which may also be given), and the builds
# depend on neither their folders nor the time (cmake/platform.cmake). Before dist/ is
# written, each archive is unpacked again and its files are checked as the tests check the
# built files (tests/dll: the shipped form and, for the DLLs, the PE tables and resources).
#
# Usage: bash scripts/release.sh       (no arguments; the settings below)
#
# Settings (environment): KRTA_JOBS (build jobs, default: the number of processors),
# KRTA_BUILD_ROOT (folder of the build trees, default build; the release trees are
# release/native and release/windows in it), KRTA_DIST (default dist), KRTA_SKIP_SETUP=1.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
refuse_arguments "${BASH_SOURCE[0]}" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
exec </dev/null
export LC_ALL=C

jobs=${KRTA_JOBS:-$(nproc)}
build_root=${KRTA_BUILD_ROOT:-build}
case $build_root in /*) ;; *) build_root="$root/$build_root" ;; esac
dist=${KRTA_DIST:-dist}
case $dist in /*) ;; *) dist="$root/$dist" ;; esac
python=/usr/bin/python3   # Debian's, which sees python3-pefile

die() { echo "release.sh: $*" >&2; exit 1; }

[ "${KRTA_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh || die "setup failed"

# The commit and its time. A release is of a commit: changes not committed are warned about.
commit=""
if git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    commit=$(git -C "$root" rev-parse HEAD)
    if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
        echo "release.sh: warning: the work tree has changes not committed; the archives" \
             "hold them but name commit $commit" >&2
    fi
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    [ -n "$commit" ] || die "no git commit to take the time from: set SOURCE_DATE_EPOCH"
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is not a number of seconds"
export SOURCE_DATE_EPOCH

# build PRESET: configures and builds the deliverables of a release preset in
# BUILD_ROOT/release/PLATFORM; prints that tree.
build() {
    local dir="$build_root/release/${1#release-}"
    echo "=== $1: configure and build ($dir) ===" >&2
    mkdir -p "$dir"
    cmake --preset "$1" -B "$dir" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log" >&2; die "configuring $1 failed"; }
    cmake --build "$dir" -j "$jobs" --target pellan durro >&2 || die "building $1 failed"
    echo "$dir"
}

# objdump_of TREE: the objdump of a build tree's toolchain (the mingw-w64 one for PE files).
objdump_of() {
    sed -n 's/^CMAKE_OBJDUMP:[A-Z]*=//p' "$1/CMakeCache.txt"
}

# The layer contracts: each deliverable's contract (`krta-sim layers -a NAME --json`, the layers
# it looks up and what the built-in scenarios do to them, learned from the released plug-in) is
# written to CONTRACTS/NAME.layers.json and goes into both archives. A simulator without the
# command is a build fault here, not a release without contracts.
write_layer_contracts() {
    local tree=$1 contracts=$2 sim="$1/bin/krta-sim" name
    cmake --build "$tree" -j "$jobs" --target krta-sim >&2 || die "building krta-sim failed"
    "$sim" --help 2>/dev/null | grep -qE '^[[:space:]]+layers([[:space:]]|$)' ||
        die "krta-sim of $tree has no 'layers' command: no layer contracts to ship"
    mkdir -p "$contracts"
    for name in pellan durro; do
        "$sim" layers -a "$name" --json >"$contracts/$name.layers.json" ||
            die "krta-sim layers -a $name failed"
    done
}

# check_archive KIND DIR ARCHIVE DEBUG_ARCHIVE OBJDUMP TREE: unpacks both archives into DIR and
# checks the plug-ins there (those of TREE/deliverables.txt): their SHA256SUMS, their shipped
# form and (windows) their PE tables and resources.
check_archive() {
    local kind=$1 dir=$2 archive=$3 debug=$4 objdump=$5 tree=$6 folder name version
    mkdir -p "$dir"
    for file in "$archive" "$debug"; do
        case $file in
            *.zip) "$python" -m zipfile -e "$file" "$dir" ;;
            *) tar -xzf "$file" -C "$dir" ;;
        esac
        folder="$dir/$(basename "${file%.zip}" .tar.gz)"
        (cd "$folder" && sha256sum --quiet -c SHA256SUMS) || die "$file: SHA256SUMS do not match"
    done
    folder="$dir/$(basename "${archive%.zip}" .tar.gz)"
    cp "$dir/$(basename "${debug%.zip}" .tar.gz)"/*.debug "$folder/"
    while read -r name version _; do
        [ "$name" = project ] && continue
        local file="$folder/$name.dll"
        [ "$kind" = windows ] || file="$folder/$name.so"
        "$python" tests/dll/check_shipped.py --objdump "$objdump" --forbid "$root" \
            --forbid "$build_root" "$file" >"$dir/$name.check.log" 2>&1 ||
            { cat "$dir/$name.check.log" >&2; die "$file is not in its shipped form"; }
        if [ "$kind" = windows ]; then
            "$python" tests/dll/check_pe.py --objdump "$objdump" plugin "$name" "$version" \
                "$file" >>"$dir/$name.check.log" 2>&1 ||
                { cat "$dir/$name.check.log" >&2; die "$file fails the DLL checks"; }
        fi
    done <"$tree/deliverables.txt"
}

# check_devkit DIR ARCHIVE: unpacks the developer archive into DIR and checks its SHA256SUMS.
check_devkit() {
    local dir=$1 archive=$2
    mkdir -p "$dir"
    case $archive in
        *.zip) "$python" -m zipfile -e "$archive" "$dir" ;;
        *) tar -xzf "$archive" -C "$dir" ;;
    esac
    (cd "$dir/$(basename "${archive%.zip}" .tar.gz)" && sha256sum --quiet -c SHA256SUMS) ||
        die "$archive: SHA256SUMS do not match"
}

mkdir -p "$build_root"
staging="$build_root/release/staging"
rm -rf "$staging"
mkdir -p "$staging/out"

windows_tree=$(build release-windows)
native_tree=$(build release-native)
contracts="$staging/contracts"
contract_args=()
write_layer_contracts "$native_tree" "$contracts"
contract_args=(--contracts "$contracts")

for kind in windows linux; do
    tree=$windows_tree
    [ $kind = windows ] || tree=$native_tree
    objdump=$(objdump_of "$tree")
    mapfile -t made < <("$python" scripts/release_package.py --platform $kind --build "$tree" \
        --out "$staging/out" --epoch "$SOURCE_DATE_EPOCH" --objdump "$objdump" \
        ${commit:+--commit "$commit"} "${contract_args[@]}")
    [ ${#made[@]} -eq 2 ] || die "packaging the $kind archives failed"
    check_archive $kind "$staging/check-$kind" "$staging/out/${made[0]}" \
        "$staging/out/${made[1]}" "$objdump" "$tree"
    # The developer archive: the stand-in host and krta-sim of the same release tree.
    cmake --build "$tree" -j "$jobs" --target krta krta-sim >&2 || die "building krta-sim ($kind) failed"
    devkit=$("$python" scripts/release_package.py --devkit --platform $kind --build "$tree" \
        --out "$staging/out" --epoch "$SOURCE_DATE_EPOCH") || die "packaging the $kind developer archive failed"
    check_devkit "$staging/check-devkit-$kind" "$staging/out/$devkit"
done
(cd "$staging/out" && sha256sum -- *.zip *.tar.gz >SHA256SUMS)

# dist/ holds exactly this release.
rm -rf "$dist"
mv "$staging/out" "$dist"
rm -rf "$staging"
echo
echo "release.sh: dist/ (commit ${commit:-unknown}, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH):"
(cd "$dist" && for f in *; do printf '  %-48s %9d bytes\n' "$f" "$(stat -c %s "$f")"; done)
