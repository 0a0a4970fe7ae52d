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
# holds a CMakeCache.txt. It is created on first use (see prepare_prefix); any number of
# programs may start at once (ctest -j).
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
# installers, no desktop menu entries written outside the prefix, no display (the programs are
# console programs).
use_prefix() {
    export WINEPREFIX="$1/wine-prefix"
    export WINEARCH=win32
    export WINEDEBUG="${KRTA_WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
}

# Makes the prefix ready and its Wine server running, under an exclusive lock so that programs
# started at the same moment (ctest -j) wait for each other here:
#  - the prefix is created and initialised once (`wineboot -i && wineserver -w`); a prefix left
#    half-made by an interrupted run is rebuilt from nothing;
#  - one Wine server is kept running while programs come and go, so that each program starts
#    in a fraction of a second instead of waiting for a new server. It ends by itself
#    KRTA_WINESERVER_LINGER seconds (default 30) after the last program has exited;
#  - when the server is new, Wine's own background processes (services, explorer, ...) are
#    started here too, with their output going nowhere. Started by a test program instead, they
#    would inherit its output pipe and hold it open as long as the server lives, and CTest would
#    wait for that pipe to close.
prepare_prefix() {
    local ready="$WINEPREFIX/.krta-prefix-ready"
    command -v wine >/dev/null || die "wine is not installed (run scripts/setup.sh)"
    exec 9>"$WINEPREFIX.lock" || die "cannot create the lock $WINEPREFIX.lock"
    flock 9 || die "cannot lock $WINEPREFIX.lock"
    if [ ! -f "$ready" ]; then
        rm -rf "$WINEPREFIX"
        if ! { wineboot -i && wineserver -w; } </dev/null >"$WINEPREFIX.log" 2>&1; then
            cat "$WINEPREFIX.log" >&2
            die "wineboot failed for $WINEPREFIX"
        fi
        touch "$ready"
    fi
    # Exit code 0: a new server was started; 2: one is already running.
    if wineserver -p"${KRTA_WINESERVER_LINGER:-30}" </dev/null >/dev/null 2>&1; then
        wineboot </dev/null >/dev/null 2>&1 || true
    fi
    flock -u 9
    exec 9>&-
}

[ $# -ge 1 ] || die "usage: wine-run.sh PROGRAM.exe [ARGS...] | --init BUILD_DIR"

if [ "$1" = "--init" ]; then
    [ $# -eq 2 ] && [ -f "$2/CMakeCache.txt" ] || die "--init needs the build folder"
    use_prefix "$(cd "$2" && pwd -P)"
    prepare_prefix
    echo "Wine prefix ready: $WINEPREFIX"
    exit 0
fi

program=$1
shift
[ -f "$program" ] || die "no such program: $program"
build=$(build_dir_of "$program") || die "no build folder (CMakeCache.txt) above $program"
use_prefix "$build"
prepare_prefix

# One run of the program. The C runtime writes text-mode console output with CR LF line ends;
# the test listing that CTest parses must have plain LF lines. Every other output is passed
# through untouched.
run_program() {
    local arg
    for arg in "$@"; do
        if [ "$arg" = "--gtest_list_tests" ]; then
            set -o pipefail
            wine "$program" "$@" | tr -d '\r'
            return $?
        fi
    done
    wine "$program" "$@"
}

# Wine 8 has a rare race in its own process exit: a program that has finished (its tests
# reported, main returned) may still have its Wine process die of SIGSEGV while it terminates
# (about one run in a few hundred when many run at once). A fault in the program itself never
# looks like that: Wine turns it into a Windows exception, and the program ends with the
# exception's code (0xC0000005 is exit status 5 here), not with a signal. So a run whose Wine
# process was killed by a signal is run again, at most twice more, and says so.
attempt=1
while :; do
    run_program "$@"
    status=$?
    # KRTA_WINE_ONCE=1: never again (a test that signals the program itself).
    if [ $status -gt 128 ] && [ $status -lt 160 ] && [ $attempt -lt 3 ] && [ "${KRTA_WINE_ONCE:-0}" != 1 ]; then
        echo "wine-run.sh: Wine itself died of signal $((status - 128)) (attempt $attempt);" \
             "running $(basename "$program") again" >&2
        attempt=$((attempt + 1))
        continue
    fi
    exit $status
done
