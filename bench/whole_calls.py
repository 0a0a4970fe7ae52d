#!/usr/bin/env python3
"""Whole krta-sim calls timed from outside, as an author meets them: process start, scene and
model loading, the runs and their files, one deliverable and -j 1 per call.

    python3 bench/whole_calls.py NEW_KRTA_SIM [--before OLD_KRTA_SIM] [--rounds N]

Plays the busy half hour (bench/busy-half-hour.scn) and the 24 built-in scenarios, untraced
(--no-trace) and traced, for each deliverable. With --before, each call of the new program is
paired with the same call of the old one, A B A B ..., and the ratio is taken pair by pair, so
that it holds while the machine's speed drifts; an old program without --no-trace is left out
of the untraced rows. Prints, per row, the median wall time, the median processor time (user +
system) and the simulated seconds per wall second, and with --before the median of the pairs'
wall-time ratios (old / new: above 1, the new call is faster). The machine's load average is
printed before and after: on a shared machine quote medians and ratios, never single runs.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUSY = os.path.join(HERE, "busy-half-hour.scn")
DELIVERABLES = ("pellan", "durro")


def supports_no_trace(program):
    """Whether the program knows --no-trace."""
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    return "--no-trace" in help_text


def play(program, deliverable, scenario_args, traced, out):
    """One call; returns (wall s, processor s, simulated s)."""
    shutil.rmtree(out, ignore_errors=True)
    args = [program, "-j", "1", "-q", "--no-progress", "-a", deliverable, "-o", out]
    if not traced:
        args.append("--no-trace")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(args + scenario_args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"whole_calls: {' '.join(args + scenario_args)} exited {done.returncode}: "
                 f"{done.stderr.decode(errors='replace')}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    with open(os.path.join(out, "index.json"), encoding="utf-8") as f:
        simulated = sum(run["simulated_ms"] for run in json.load(f)["runs"]) / 1000.0
    return wall, cpu, simulated


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the krta-sim to measure")
    parser.add_argument("--before", help="the krta-sim to compare it with")
    parser.add_argument("--rounds", type=int, default=7, help="counted calls of each (default 7)")
    args = parser.parse_args()
    workloads = [("busy half hour", ["-f", BUSY]), ("24 built-in", [])]
    old_untraced = args.before and supports_no_trace(args.before)
    print(f"load average before: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    header = f"{'workload':<15} {'aircraft':<7} {'mode':<9} {'wall ms':>9} {'cpu ms':>9} {'x real time':>12}"
    if args.before:
        header += f" {'before ms':>10} {'x before':>9} {'ratio':>6}"
    print(header)
    work = tempfile.mkdtemp(prefix="krta-whole-calls.")
    try:
        for name, scenario_args in workloads:
            for deliverable in DELIVERABLES:
                for traced in (False, True):
                    compare = args.before and (traced or old_untraced)
                    runs, old_runs = [], []
                    # One warm-up call of each, then the counted rounds, A B A B ...
                    for k in range(args.rounds + 1):
                        new = play(args.program, deliverable, scenario_args, traced,
                                   os.path.join(work, "a"))
                        old = play(args.before, deliverable, scenario_args, traced,
                                   os.path.join(work, "b")) if compare else None
                        if k == 0:
                            continue
                        runs.append(new)
                        if old:
                            old_runs.append(old)
                    wall = statistics.median(r[0] for r in runs)
                    cpu = statistics.median(r[1] for r in runs)
                    simulated = runs[0][2]
                    row = (f"{name:<15} {deliverable:<7} {'traced' if traced else 'untraced':<9} "
                           f"{wall * 1e3:9.1f} {cpu * 1e3:9.1f} {simulated / wall:12,.0f}")
                    if old_runs:
                        old_wall = statistics.median(r[0] for r in old_runs)
                        ratio = statistics.median(o[0] / n[0] for o, n in zip(old_runs, runs))
                        row += f" {old_wall * 1e3:10.1f} {simulated / old_wall:9,.0f} {ratio:6.2f}"
                    print(row, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"load average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
