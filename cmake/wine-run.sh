#!/bin/bash
# Runs a Windows program of the cross build under Wine, in a 32-bit prefix that lives inside the
# build tree (never the user's own ~/.wine). This is the windows build's
# CMAKE_CROSSCOMPILING_EMULATOR: CTest calls it for every test program and for the test
# discovery that GoogleTest does before the tests run.
#
#   wine-run.sh PROGRAM.exe [ARGS...]   run PROGRAM under Wine; its exit code is returned
#   wine-run.sh --init BUILD_DIR        only make sure BUILD_DIR's prefix exists and is ready
#
# The prefix is BUILD_DIR/wine-prefix, where BUILD_DIR is the nearest folder above PROGRAM that
# holds a CMakeCache.txt. It is created on first use with `wineboot -i && wineserver -w` under an
# exclusive lock, so any number of programs may start at once (ctest -j): the first one builds
# the prefix, the others wait for it, and later runs find it ready.
set -u

die() { echo "wine-run.sh: $*" >&2; exit 125; }

# The build folder that holds the given path: the nearest ancestor with a CMakeCache.txt.
build_dir_of() {
    local dir
    dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd -P) || return 1
    while [ "$dir" != "/" ]; do
        [ -f "$dir/CMakeCache.txt" ] && { echo "$dir"; return 0; }
        dir=$(dirname "$dir")
    done
    return 1
}

# Wine's settings for every call: a 32-bit prefix, no debug chatter, no .NET or HTML engine
# installers, no display (the programs are console programs).
use_prefix() {
    export WINEPREFIX="$1/wine-prefix"
    export WINEARCH=win32
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
}

# Creates and initialises the prefix once; concurrent callers wait on the lock.
ensure_prefix() {
    local ready="$WINEPREFIX/.krta-prefix-ready"
    [ -f "$ready" ] && return 0
    command -v wine >/dev/null || die "wine is not installed (run scripts/setup.sh)"
    exec 9>"$WINEPREFIX.lock" || die "cannot create the lock $WINEPREFIX.lock"
    flock 9 || die "cannot lock $WINEPREFIX.lock"
    if [ ! -f "$ready" ]; then
        # A prefix left half-made by an interrupted run is rebuilt from nothing.
        rm -rf "$WINEPREFIX"
        if ! { wineboot -i && wineserver -w; } >"$WINEPREFIX.log" 2>&1; then
            cat "$WINEPREFIX.log" >&2
            die "wineboot failed for $WINEPREFIX"
        fi
        touch "$ready"
    fi
    flock -u 9
    exec 9>&-
}

[ $# -ge 1 ] || die "usage: wine-run.sh PROGRAM.exe [ARGS...] | --init BUILD_DIR"

if [ "$1" = "--init" ]; then
    [ $# -eq 2 ] && [ -f "$2/CMakeCache.txt" ] || die "--init needs the build folder"
    use_prefix "$(cd "$2" && pwd -P)"
    ensure_prefix
    echo "Wine prefix ready: $WINEPREFIX"
    exit 0
fi

program=$1
shift
[ -f "$program" ] || die "no such program: $program"
build=$(build_dir_of "$program") || die "no build folder (CMakeCache.txt) above $program"
use_prefix "$build"
ensure_prefix

# The C runtime writes text-mode console output with CR LF line ends. The test listing that
# CTest parses must have plain LF lines; every other output is passed through untouched.
for arg in "$@"; do
    if [ "$arg" = "--gtest_list_tests" ]; then
        set -o pipefail
        wine "$program" "$@" | tr -d '\r'
        exit $?
    fi
done
exec wine "$program" "$@"
