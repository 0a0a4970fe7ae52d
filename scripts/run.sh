#!/bin/bash
# The project's main job: installs what is missing, builds the simulator and both plug-ins, and
# plays every built-in scenario for both deliverables on the default scene, writing all runs
# into one folder and printing where it is.
#
#   scripts/run.sh [options] [-- krta-sim options...]
#
#   --out DIR       output folder (default: out/ in the source tree)
#   --skip-setup    do not run scripts/setup.sh
#   --skip-build    do not build; use the simulator that is there
#   --sim PROGRAM   the simulator to run (default: the native build's krta-sim)
#   --no-report     do not make the browser report
#   --serve [PORT]  then serve the report on http://127.0.0.1:PORT/ (default 8000) until Ctrl-C
#   --live [PORT]   instead: the live stand on http://127.0.0.1:PORT/ (default 8000) until Ctrl-C,
#                   its runs in out/live/ (or --out DIR); see docs/live.md
#   --windows       with --live: the Windows build's krta-sim.exe and DLLs, under Wine
#
# Anything after "--" goes to krta-sim (for example: -- -a durro -r 30 full-flight).
# Exit status: the simulator's (0 when every run is clean), or 1 when setup or the build fails.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/out"
out_set=""
do_setup=1
do_build=1
do_report=1
serve_port=""
live_port=""
windows=0
sim=""
sim_args=()

while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; out_set=$2; shift 2 ;;
        --skip-setup) do_setup=0; shift ;;
        --skip-build) do_build=0; shift ;;
        --sim) sim=$2; shift 2 ;;
        --no-report) do_report=0; shift ;;
        --serve)
            serve_port=8000; shift
            if [[ ${1:-} =~ ^[0-9]+$ ]]; then serve_port=$1; shift; fi ;;
        --live)
            live_port=8000; shift
            if [[ ${1:-} =~ ^[0-9]+$ ]]; then live_port=$1; shift; fi ;;
        --windows) windows=1; shift ;;
        --) shift; sim_args=("$@"); break ;;
        -h|--help) print_usage "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

if [ $windows -eq 1 ] && [ -z "$live_port" ]; then
    echo "run.sh: --windows goes with --live" >&2
    exit 2
fi
cd "$root"

# Installs the missing packages (scripts/setup.sh knows the list).
if [ $do_setup -eq 1 ]; then
    if [ -f scripts/setup.sh ]; then
        bash scripts/setup.sh
    else
        echo "run.sh: scripts/setup.sh not found; assuming the packages are installed" >&2
    fi
fi

# Builds the simulator and the plug-ins: the native preset, or a plain native build in
# build/native where presets are missing.
build_dir="$root/build/native"
if [ $do_build -eq 1 ] && [ $windows -eq 0 ]; then
    if [ -f CMakePresets.json ] && cmake --list-presets 2>/dev/null | grep -q '"native"'; then
        cmake --preset native >/dev/null
        cmake --build --preset native --target krta-sim
    else
        cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$build_dir" --target krta-sim
    fi
fi

# The live stand: the simulator of the chosen build, bridged to a page by the viewer's server,
# which prints the address and runs until Ctrl-C.
if [ -n "$live_port" ]; then
    command -v node >/dev/null || { echo "run.sh: node is not installed (scripts/setup.sh)" >&2; exit 1; }
    live_args=(--port "$live_port" --out "${out_set:-$root/out/live}")
    if [ $windows -eq 1 ]; then
        if [ $do_build -eq 1 ]; then
            cmake --preset windows >/dev/null
            cmake --build --preset windows --target krta-sim
        fi
        [ -n "$sim" ] || sim="$root/build/windows/bin/krta-sim.exe"
        live_args+=(--windows)
    else
        [ -n "$sim" ] || sim="$build_dir/bin/krta-sim"
    fi
    if [ ! -f "$sim" ]; then
        echo "run.sh: no simulator at $sim (build it, or drop --skip-build)" >&2
        exit 1
    fi
    # What follows -- goes to the stand (--scene FILE: play every page on that model).
    exec node "$root/viewer/live.mjs" --sim "$sim" "${live_args[@]}" "${sim_args[@]}"
fi
[ -n "$sim" ] || sim="$build_dir/bin/krta-sim"
if [ ! -x "$sim" ]; then
    echo "run.sh: no simulator at $sim (build it, or drop --skip-build)" >&2
    exit 1
fi

# A command line, scenario or scene that the simulator refuses stops here, before anything is
# written or an earlier run's output is touched (the simulator has said what is wrong).
check=0
"$sim" --check-only --out "$out" "${sim_args[@]}" >/dev/null || check=$?
[ $check -eq 0 ] || exit $check

# The simulator itself clears what an earlier call wrote into the folder (its runs, index and
# report) and refuses a folder that another call is writing, so the folder then holds exactly
# this call's output.
out=$(realpath -m "$out")

status=0
"$sim" --out "$out" "${sim_args[@]}" || status=$?
if [ ! -f "$out/index.json" ]; then
    # Nothing was run (--list or --help, say): there is no output to report on.
    exit $status
fi

# Hook for the browser report: makes report pages from the output folder when the viewer is
# there. A report that cannot be made is reported but does not change the simulator's status.
make_report() {
    local builder="$root/viewer/build-report.mjs"
    [ -f "$builder" ] || return 0
    if ! command -v node >/dev/null; then
        echo "run.sh: node is not installed; no browser report" >&2
        return 0
    fi
    # The builder prints where the report is ("report: .../index.html").
    if ! node "$builder" "$out"; then
        echo "run.sh: the browser report could not be made (see above)" >&2
    fi
}
# An untraced call wrote no frames for the report to show.
for arg in "${sim_args[@]}"; do
    if [ "$arg" = "--no-trace" ] && [ $do_report -eq 1 ]; then
        echo "run.sh: no browser report: --no-trace writes no frames"
        do_report=0
    fi
done
[ $do_report -eq 1 ] && make_report

echo "run.sh: simulator output in $out"
# Serves the output folder on the loopback address until interrupted.
if [ -n "$serve_port" ] && [ $do_report -eq 1 ] && [ -f "$out/index.html" ]; then
    node "$root/viewer/build-report.mjs" "$out" --serve-only --port "$serve_port" || true
fi
exit $status
