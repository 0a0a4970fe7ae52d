#!/usr/bin/env python3
"""Instructions per frame of the single-frame benchmarks, counted by valgrind's callgrind: a
figure that, unlike a time, does not depend on what else the machine runs.

Usage: count_instructions.py BUILD_DIR   (a tree built by scripts/bench.sh, e.g. build/bench)

Callgrind counts only inside the function that holds a benchmark's timed frame; the count is
divided by the number of calls of that function."""

import glob
import os
import re
import subprocess
import sys
import tempfile

# Benchmark name pattern, the function holding its timed part (one call per timed frame).
RUNS = [
    ("advance_floor/{d}/", "TimedFloor"),
    ("advance_null_host/{d}/", "TimedFrameDirect"),
    ("advance/{d}/", "TimedFrame("),
]


def timed_calls(path, function):
    """Calls of the function whose name contains function, from callgrind's call records."""
    names = {}
    calls = 0
    target = None
    with open(path) as f:
        for line in f:
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                if line.startswith("cfn="):
                    target = names.get(m.group(1), "")
                continue
            m = re.match(r"calls=(\d+)", line)
            if m and target is not None and function in target:
                calls += int(m.group(1))
            if not line.startswith("calls="):
                target = None if not line.startswith(("cob=", "cfi=", "cfl=")) else target
    return calls


def count(program, bench, toggle):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
             "--toggle-collect=*" + toggle + "*", program, "--benchmark_filter=^" + bench,
             "--benchmark_min_time=0.000000001"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = 0
        frames = 0
        for path in glob.glob(out + "*"):
            with open(path) as f:
                for line in f:
                    m = re.match(r"(?:summary|totals):\s+(\d+)", line)
                    if m:
                        total = max(total, int(m.group(1)))
            frames += timed_calls(path, toggle)
        return total / frames if frames else float("nan")


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) != 2:
        sys.exit("usage: count_instructions.py BUILD_DIR")
    program = os.path.join(sys.argv[1], "bin", "krta_bench")
    print("Instructions per frame (callgrind):")
    for d in ("pellan", "durro"):
        figures = {}
        for pattern, toggle in RUNS:
            bench = pattern.format(d=d)
            figures[bench.split("/")[0]] = count(program, bench, toggle)
        ratio = figures["advance_null_host"] / figures["advance_floor"]
        print("  %s: floor %.0f, plug-in against the null host %.0f (%.2f times the floor), "
              "in the stand-in host %.0f" % (d, figures["advance_floor"],
                                             figures["advance_null_host"], ratio,
                                             figures["advance"]))


if __name__ == "__main__":
    main()
