#!/usr/bin/env python3
"""Scene building and frames against the number of layers, flat and chained.

Writes scene files with the default aircraft plus N extra layers in one object, either all
children of the object (flat) or each the child of the one before (chained), and times the
simulator on each: --check-only (reading and building the scene, no frames) and a run of a
short scenario (frames with every layer traced). A run that takes longer than the time limit
is stopped and reported as such. Not a test: it prints figures.

Usage: bench/scene_scale.py SIM [--layers 10000,100000] [--limit 120] [--seconds 1]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time


def scene(layers, chained):
    extra = []
    for i in range(layers):
        layer = {"name": f"L{i}", "pivot": [0.0, 0.01, 0.0]}
        if chained and i > 0:
            layer["parent"] = f"L{i - 1}"
        extra.append(layer)
    return {"format": 1, "objects": [
        {"name": "pellan", "role": "aircraft", "layers": "default"},
        {"name": "atl", "role": "tug", "layers": "default"},
        {"name": "Slip", "role": "slip"},
        {"name": "ballast", "layers": extra},
    ]}


def timed(command, limit):
    started = time.monotonic()
    try:
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=limit, text=True)
    except subprocess.TimeoutExpired:
        return None, f"stopped after {limit} s"
    elapsed = time.monotonic() - started
    note = "" if result.returncode == 0 else \
        f"exit {result.returncode}: {result.stderr.strip().splitlines()[-1][:120]}"
    return elapsed, note


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sim")
    parser.add_argument("--layers", default="10000,100000")
    parser.add_argument("--limit", type=float, default=120.0)
    parser.add_argument("--seconds", type=float, default=1.0)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        scenario = os.path.join(folder, "short.scn")
        with open(scenario, "w") as f:
            f.write(f"gear up\nwait {args.seconds}s\n")
        print(f"{'layers':>8} {'shape':>8} {'build (s)':>12} {'run (s)':>12}  frames of "
              f"{args.seconds} s at 60 fps")
        for count in [int(n) for n in args.layers.split(",")]:
            for chained in (False, True):
                path = os.path.join(folder, f"scene-{count}-{int(chained)}.json")
                with open(path, "w") as f:
                    json.dump(scene(count, chained), f)
                base = [args.sim, "--scene", path, "-a", "pellan", "-q", "--no-progress",
                        "-o", os.path.join(folder, "out"), "-f", scenario]
                build, note_b = timed(base + ["--check-only"], args.limit)
                run, note_r = timed(base, args.limit)
                show = lambda t: f"{t:12.3f}" if t is not None else f"{'-':>12}"
                print(f"{count:>8} {'chained' if chained else 'flat':>8} {show(build)} "
                      f"{show(run)}  {note_b} {note_r}".rstrip())
                sys.stdout.flush()


if __name__ == "__main__":
    main()
