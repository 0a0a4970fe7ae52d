#!/bin/bash
# Runs the test suite of the native build under valgrind's memcheck. Every CTest test whose
# program is built by this project runs under valgrind with full leak checking; a memory error
# (invalid read or write, use of uninitialised values, bad free) or any leaked block (definite,
# indirect or possible) fails it, as does a failing test. Suppressions: scripts/valgrind.supp
# (system libraries only). Blocks still reachable at exit (static objects) are not leaks.
#
# Usage: bash scripts/memcheck.sh [REGEX]     REGEX: only the tests whose name matches (ctest -R)
#
# Settings (environment):
#   KRTA_JOBS         tests run at once (default: the number of processors)
#   KRTA_BUILD_ROOT   folder that holds the build trees (default: build); the native build
#                     tree in it is configured and built first (a no-op when it is up to date)
#   KRTA_SKIP_SETUP   1: do not run scripts/setup.sh (scripts/test.sh has just run it)
# Valgrind's log of a failed test is printed and kept in <build>/memcheck/.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
answer_help "${BASH_SOURCE[0]}" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
exec </dev/null

jobs=${KRTA_JOBS:-$(nproc)}
build_root=${KRTA_BUILD_ROOT:-build}
case $build_root in /*) ;; *) build_root="$root/$build_root" ;; esac
dir="$build_root/native"
regex=${1:-}
started=$(date +%s)

if [ "${KRTA_SKIP_SETUP:-0}" != 1 ]; then
    bash scripts/setup.sh || { echo "memcheck.sh: setup failed"; exit 1; }
fi
echo "=== memcheck: configure and build ($dir) ==="
cmake --preset native -B "$dir" >/dev/null || { echo "memcheck.sh: configure failed"; exit 1; }
cmake --build "$dir" -j "$jobs" || { echo "memcheck.sh: build failed"; exit 1; }

echo "=== memcheck: tests under valgrind ($jobs at once) ==="
python3 - "$dir" "$jobs" "$root/scripts/valgrind.supp" "$regex" <<'PY'
import concurrent.futures, json, os, subprocess, sys, time

build, jobs, suppressions, regex = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
logs = os.path.join(build, "memcheck")
os.makedirs(logs, exist_ok=True)
VALGRIND_ERROR = 97        # valgrind's exit status when it found an error or a leak
TIMEOUT = 900              # seconds per test under valgrind

show = ["ctest", "--test-dir", build, "--show-only=json-v1"] + (["-R", regex] if regex else [])
listing = json.loads(subprocess.run(show, check=True, capture_output=True, text=True).stdout)

def is_own_program(path):
    """True for an executable file of this build tree (not a script or a system tool)."""
    try:
        with open(path, "rb") as f:
            return os.path.realpath(path).startswith(os.path.realpath(build) + os.sep) and \
                f.read(4) == b"\x7fELF"
    except OSError:
        return False

tests, others = [], []
for test in listing["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if props.get("DISABLED") or "command" not in test:
        continue
    (tests if is_own_program(test["command"][0]) else others).append((test, props))

# Tasks: the GoogleTest cases of one program are run a few at a time in one valgrind process
# (--gtest_filter naming exactly those cases), which spares most of valgrind's start-up per
# case; any other test runs on its own. A task is (names, command, working folder, environment).
GTEST_CASES_PER_TASK = 8
tasks, groups = [], {}
for test, props in tests:
    command = test["command"]
    cwd = props.get("WORKING_DIRECTORY", build)
    env = tuple(props.get("ENVIRONMENT", []))
    if len(command) == 3 and command[1].startswith("--gtest_filter=") and \
            command[2] == "--gtest_also_run_disabled_tests":
        groups.setdefault((command[0], cwd, env), []).append(
            (test["name"], command[1][len("--gtest_filter="):]))
    else:
        tasks.append(([test["name"]], command, cwd, env))
for (program, cwd, env), cases in groups.items():
    for i in range(0, len(cases), GTEST_CASES_PER_TASK):
        chunk = cases[i:i + GTEST_CASES_PER_TASK]
        tasks.append(([name for name, _ in chunk],
                      [program, "--gtest_filter=" + ":".join(f for _, f in chunk),
                       "--gtest_also_run_disabled_tests"], cwd, env))

def run(index, names, command, cwd, env_items):
    log = os.path.join(logs, f"{index}.log")
    command = ["valgrind", "--tool=memcheck", f"--error-exitcode={VALGRIND_ERROR}",
               "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
               "--errors-for-leak-kinds=definite,indirect,possible",
               f"--suppressions={suppressions}", "--num-callers=40",
               f"--log-file={log}"] + command
    env = dict(os.environ)
    for item in env_items:
        key, _, value = item.partition("=")
        env[key] = value
    t0 = time.time()
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
        status, output = done.returncode, done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        status, output = "timeout", (e.stdout or b"").decode(errors="replace")
    return names, status, output, log, time.time() - t0

failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    futures = [pool.submit(run, i, *task) for i, task in enumerate(tasks)]
    for n, future in enumerate(concurrent.futures.as_completed(futures), 1):
        names, status, output, log, seconds = future.result()
        if status == 0:
            os.remove(log)
            continue
        what = {VALGRIND_ERROR: "memory errors or leaks", "timeout": "timed out"}.get(
            status, f"a test failed (exit {status})")
        failed.append(names)
        print(f"[{n}/{len(tasks)}] {what} ({seconds:.1f}s) in: {', '.join(names)}")
        print("  --- test output (tail) ---")
        print("\n".join("  " + l for l in output.splitlines()[-30:]))
        print(f"  --- valgrind log ({log}) ---")
        with open(log, errors="replace") as f:
            print("\n".join("  " + l for l in f.read().splitlines()[:120]))

dirty = sum(len(names) for names in failed)
print(f"memcheck: {len(tests) - dirty} of {len(tests)} tests clean under valgrind "
      f"({len(tasks)} valgrind runs)"
      + (f"; {len(others)} tests that run no program of this build were left out"
         if others else ""))
for names in failed:
    print(f"  FAILED run of: {', '.join(names)}")
sys.exit(1 if failed or not tests else 0)
PY
status=$?
echo "memcheck: $(( $(date +%s) - started ))s in all"
exit $status
