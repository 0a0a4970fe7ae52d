#!/usr/bin/env python3
"""Plays every built-in scenario for one deliverable on the native simulator and on the Windows
simulator under Wine, and compares the two traces byte for byte.

For each run folder (<deliverable>/<scenario>/) the files calls.jsonl, frames.jsonl and
summary.json, and the index.json of the whole output, must be identical: the simulator's
default trace has no difference at all. With --with-sizes the simulators also write the byte
sizes of host memory, and then, only then, the differences listed in docs/same-results.md are
accepted, each checked exactly:

  block sizes   A block that holds addresses is larger on a 64-bit build: the action table, the
                slot address array and every slot record (their address fields are pointer
                wide). An AllocMemory or ResizeMemory line may differ in its "size" alone, and
                only by the pair of sizes that the two builds' layouts (layout_probe, run on each
                build) give for one such block. Every other block must have the same size.
  byte counts   summary.json's bytes_in_use and peak_bytes_in_use (of "memory" and
                "memory_after_terminate") follow from those sizes: each may differ, but each
                build's value must equal what replaying its own calls.jsonl gives.

On a difference the first differing line of each file is printed with the deliverable, the
scenario and the line number, and, for each run that differs, where `krta-sim diff` says the
two runs part: the first frame, layer and quantity where the states part (both values), and
the first call where the call logs part. Exit status: 0 same results, 1 a difference, 2 a run or setup
failure, 77 the native build is missing (the test is then skipped).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

TRACE_FILES = ("calls.jsonl", "frames.jsonl", "summary.json")
SKIP = 77


class Setup(Exception):
    """A run or setup step failed: the comparison could not be made."""


def run(command, what):
    """Runs command (a list); returns its standard output as text without CR. Raises Setup on a
    non-zero exit."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise Setup("%s failed (exit %d): %s\n%s" % (what, done.returncode, " ".join(command),
                                                     done.stderr.decode(errors="replace")))
    return done.stdout.decode(errors="replace").replace("\r", "")


def layout(command, what):
    """The block sizes printed by one build's layout_probe."""
    return json.loads(run(command, what))


def scenario_names(command, what):
    """The built-in scenario names listed by one build's simulator (first word of each line)."""
    return [line.split()[0] for line in run(command + ["--list"], what).splitlines()
            if line.strip()]


# --- Admissible block-size differences ---------------------------------------------------------

def size_pair_ok(fn, native_size, windows_size, native_layout, windows_layout):
    """True when an AllocMemory/ResizeMemory size may be native_size on the native build and
    windows_size on the Windows build: equal sizes, or one address-holding block's size on each
    layout (action table, short slot record and full slot record with the same number of layer
    words for AllocMemory; the slot address array with the same number of entries for
    ResizeMemory)."""
    if native_size == windows_size:
        return True
    n, w = native_layout, windows_layout
    if fn == "AllocMemory":
        if (native_size, windows_size) == (n["action_table"], w["action_table"]):
            return True
        if (native_size, windows_size) == (n["short_record"], w["short_record"]):
            return True
        native_words = native_size - n["full_record_base"]
        windows_words = windows_size - w["full_record_base"]
        if native_words > 0 and native_words % n["layer_word"] == 0 and \
                windows_words > 0 and windows_words % w["layer_word"] == 0:
            return native_words // n["layer_word"] == windows_words // w["layer_word"]
        return False
    if fn == "ResizeMemory":
        if native_size % n["slot_entry"] or windows_size % w["slot_entry"]:
            return False
        return native_size // n["slot_entry"] == windows_size // w["slot_entry"]
    return False


SIZE_FIELD = re.compile(r'"size":(\d+)')


def call_lines_ok(native_line, windows_line, native_layout, windows_layout):
    """True when two differing calls.jsonl lines (of traces with sizes) differ only by an
    admissible block size."""
    if native_line.startswith('{"AllocMemory":'):
        fn = "AllocMemory"
    elif native_line.startswith('{"ResizeMemory":'):
        fn = "ResizeMemory"
    else:
        return False
    native_sizes = SIZE_FIELD.findall(native_line)
    windows_sizes = SIZE_FIELD.findall(windows_line)
    if len(native_sizes) != 1 or len(windows_sizes) != 1:
        return False
    if SIZE_FIELD.sub('"size":#', native_line) != SIZE_FIELD.sub('"size":#', windows_line):
        return False
    return size_pair_ok(fn, int(native_sizes[0]), int(windows_sizes[0]), native_layout,
                        windows_layout)


def replay_memory(calls_path):
    """Host memory in use as the calls in calls_path leave it: returns ({bytes_in_use,
    peak_bytes_in_use} before CMD_TERMINATE, the same after it)."""
    blocks = {}
    in_use = peak = 0
    before = None
    with open(calls_path, "rb") as calls:
        for raw in calls:
            line = raw.decode()
            # The command line that opens CMD_TERMINATE.
            if before is None and '"during":-2}' in line:
                before = {"bytes_in_use": in_use, "peak_bytes_in_use": peak}
            if not line.startswith(('{"AllocMemory":', '{"ResizeMemory":', '{"FreeMemory":')):
                continue
            call = json.loads(line)
            fn = next(iter(call))
            block = call[fn]
            if fn == "AllocMemory" and block is not None:
                blocks[block] = call["size"]
                in_use += call["size"]
            elif fn == "ResizeMemory" and call["result"] is not None:
                in_use += call["size"] - blocks.pop(block, 0)
                blocks[call["result"]] = call["size"]
            elif fn == "FreeMemory" and block in blocks:
                in_use -= blocks.pop(block)
            peak = max(peak, in_use)
    after = {"bytes_in_use": in_use, "peak_bytes_in_use": peak}
    return (before or after), after


BYTE_COUNT_LINE = re.compile(r'^\s*"(bytes_in_use|peak_bytes_in_use)": \d+,?$')


def summary_ok(native_dir, windows_dir, native_lines, windows_lines):
    """True when two summary.json texts of the same line count differ only in their byte
    counts, and each build's byte counts are what its own calls.jsonl gives."""
    for a, b in zip(native_lines, windows_lines):
        if a == b:
            continue
        ma, mb = BYTE_COUNT_LINE.match(a), BYTE_COUNT_LINE.match(b)
        if not ma or not mb or ma.group(1) != mb.group(1):
            return False
    for folder, lines in ((native_dir, native_lines), (windows_dir, windows_lines)):
        summary = json.loads("\n".join(lines))
        before, after = replay_memory(os.path.join(folder, "calls.jsonl"))
        for key, replayed in (("memory", before), ("memory_after_terminate", after)):
            for field, value in replayed.items():
                if summary[key][field] != value:
                    return False
    return True


# --- Comparison --------------------------------------------------------------------------------

def read_lines(path):
    """The lines of a file as text, without their line ends."""
    with open(path, "rb") as f:
        return f.read().decode().split("\n")


def first_difference(native_lines, windows_lines):
    """Index of the first line at which the two lists differ, or None."""
    for i, (a, b) in enumerate(zip(native_lines, windows_lines)):
        if a != b:
            return i
    if len(native_lines) != len(windows_lines):
        return min(len(native_lines), len(windows_lines))
    return None


def line_at(lines, i):
    return lines[i] if i < len(lines) else "<end of file>"


def compare_file(run_name, name, native_dir, windows_dir, layouts, report):
    """Compares one trace file of one run; returns "same", "listed" (only listed differences)
    or "different" and appends to report the first differing line. layouts is None when no
    difference is admissible (traces without sizes)."""
    native_path = os.path.join(native_dir, name)
    windows_path = os.path.join(windows_dir, name)
    for path in (native_path, windows_path):
        if not os.path.isfile(path):
            report.append("%s %s: missing %s" % (run_name, name, path))
            return "different"
    with open(native_path, "rb") as a, open(windows_path, "rb") as b:
        if a.read() == b.read():
            return "same"
    native_lines, windows_lines = read_lines(native_path), read_lines(windows_path)
    first = first_difference(native_lines, windows_lines)
    bad = None
    if layouts is None or len(native_lines) != len(windows_lines):
        bad = first
    elif name == "calls.jsonl":
        for i in range(first, len(native_lines)):
            a, b = native_lines[i], windows_lines[i]
            if a != b and not call_lines_ok(a, b, *layouts):
                bad = i
                break
    elif name == "summary.json":
        if not summary_ok(native_dir, windows_dir, native_lines, windows_lines):
            bad = first
    else:
        bad = first
    if bad is None:
        return "listed"
    report.append("%s %s: first difference at line %d\n  native:  %s\n  windows: %s"
                  % (run_name, name, bad + 1, line_at(native_lines, bad),
                     line_at(windows_lines, bad)))
    return "different"


def run_folders(out):
    """Run folders (deliverable/scenario) below an output folder."""
    found = set()
    for deliverable in sorted(os.listdir(out)):
        top = os.path.join(out, deliverable)
        if os.path.isdir(top):
            for scenario in sorted(os.listdir(top)):
                if os.path.isdir(os.path.join(top, scenario)):
                    found.add(deliverable + "/" + scenario)
    return found


def compare_outputs(native_out, windows_out, aircraft, scenarios, layouts):
    """Compares two output folders; returns (counts by outcome, report lines)."""
    report = []
    counts = {"same": 0, "listed": 0, "different": 0}
    with open(os.path.join(native_out, "index.json"), "rb") as a, \
            open(os.path.join(windows_out, "index.json"), "rb") as b:
        if a.read() != b.read():
            native_lines = read_lines(os.path.join(native_out, "index.json"))
            windows_lines = read_lines(os.path.join(windows_out, "index.json"))
            i = first_difference(native_lines, windows_lines) or 0
            report.append("index.json: first difference at line %d\n  native:  %s\n"
                          "  windows: %s" % (i + 1, line_at(native_lines, i),
                                             line_at(windows_lines, i)))
            counts["different"] += 1
    expected = {aircraft + "/" + s for s in scenarios}
    native_runs, windows_runs = run_folders(native_out), run_folders(windows_out)
    for build, runs in (("native", native_runs), ("windows", windows_runs)):
        for missing in sorted(expected - runs):
            report.append("%s: the %s build wrote no run folder" % (missing, build))
            counts["different"] += 1
    for run_name in sorted(native_runs | windows_runs):
        native_dir = os.path.join(native_out, run_name)
        windows_dir = os.path.join(windows_out, run_name)
        names = set(TRACE_FILES)
        for folder in (native_dir, windows_dir):
            if os.path.isdir(folder):
                names.update(os.listdir(folder))
        for name in sorted(names):
            counts[compare_file(run_name, name, native_dir, windows_dir, layouts, report)] += 1
    return counts, report


def differing_runs(report):
    """The run folders (deliverable/scenario) a comparison's report names."""
    runs = []
    for line in report:
        name = line.split(" ", 1)[0].rstrip(":")
        if name.count("/") == 1 and name not in runs:
            runs.append(name)
    return runs


def parting_lines(sim, native_out, windows_out, runs):
    """Where each of runs parts between the two outputs, as `sim diff --json` says it: a line
    for the states and one for the call logs of each, native as A and Windows as B."""
    done = subprocess.run([sim, "diff", native_out, windows_out, "--json"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        compared = {r["run"]: r for r in json.loads(done.stdout.decode(errors="replace"))["runs"]}
    except (ValueError, KeyError, TypeError):
        return ["krta-sim diff gave no comparison (exit %d): %s"
                % (done.returncode, done.stderr.decode(errors="replace").strip())]
    lines = []
    for name in runs:
        r = compared.get(name)
        if r is None:
            continue
        states, calls = r.get("states"), r.get("calls")
        if states:
            where = "layer %s %s" % (states["layer"], states["quantity"]) if states["layer"] \
                else states["quantity"]
            lines.append("%s: krta-sim diff: the states part at frame %d (%d ms), %s: native %s, "
                         "windows %s" % (name, states["frame"], states["time_ms"], where,
                                         states["a"], states["b"]))
        if calls:
            lines.append("%s: krta-sim diff: the call logs part at line %d (frame %d)"
                         % (name, calls["line"], calls["frame"]))
        if r.get("problem"):
            lines.append("%s: krta-sim diff: %s" % (name, r["problem"]))
    return lines


def windows_path(path):
    """An absolute path of this machine as a Windows program under Wine sees it (drive Z:)."""
    return "Z:" + os.path.abspath(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--native-sim", required=True, help="native krta-sim")
    parser.add_argument("--windows-sim", required=True, help="krta-sim.exe")
    parser.add_argument("--emulator", required=True, help="runs a Windows program (wine-run.sh)")
    parser.add_argument("--native-layout", required=True, help="native layout_probe")
    parser.add_argument("--windows-layout", required=True, help="layout_probe.exe")
    parser.add_argument("--aircraft", required=True, choices=("pellan", "durro"))
    parser.add_argument("--frame-rate", type=int, default=60)
    parser.add_argument("--work", required=True, help="folder for the two outputs")
    parser.add_argument("--with-sizes", action="store_true",
                        help="traces with byte sizes; the listed block-size differences pass")
    parser.add_argument("--keep", action="store_true", help="keep the outputs after a pass")
    parser.add_argument("--native-jobs", type=int, default=0,
                        help="runs the native simulator plays at once (0: its default)")
    parser.add_argument("--windows-jobs", type=int, default=0,
                        help="runs the Windows simulator plays at once (0: its default)")
    args = parser.parse_args()

    label = "%s at %d frames per second%s" % (args.aircraft, args.frame_rate,
                                              ", with sizes" if args.with_sizes else "")
    for path in (args.native_sim, args.native_layout):
        if not os.path.isfile(path):
            print("SKIPPED %s: the native build has no %s (build the native preset first)"
                  % (label, path))
            return SKIP
    native_out = os.path.join(args.work, "native")
    windows_out = os.path.join(args.work, "windows")
    try:
        layouts = None
        if args.with_sizes:
            layouts = (layout([args.native_layout], "native layout_probe"),
                       layout([args.emulator, args.windows_layout], "Windows layout_probe"))
        scenarios = scenario_names([args.native_sim], "native krta-sim --list")
        windows_scenarios = scenario_names([args.emulator, args.windows_sim],
                                           "Windows krta-sim --list")
        if scenarios != windows_scenarios:
            raise Setup("the builds list different built-in scenarios:\n  native:  %s\n"
                        "  windows: %s" % (" ".join(scenarios), " ".join(windows_scenarios)))
        if not scenarios:
            raise Setup("the simulator lists no built-in scenario")
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        common = ["--aircraft", args.aircraft, "--frame-rate", str(args.frame_rate),
                  "--no-progress", "--quiet"] + (["--with-sizes"] if args.with_sizes else [])
        jobs = lambda n: ["--jobs", str(n)] if n > 0 else []
        runs = [("native", subprocess.Popen([args.native_sim] + common + jobs(args.native_jobs) +
                                            ["--out", native_out],
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL)),
                ("windows", subprocess.Popen([args.emulator, args.windows_sim] + common +
                                             jobs(args.windows_jobs) +
                                             ["--out", windows_path(windows_out)],
                                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                             stdin=subprocess.DEVNULL))]
        statuses = {}
        for build, process in runs:
            output = process.communicate()[0].decode(errors="replace").replace("\r", "")
            statuses[build] = process.returncode
            if process.returncode != 0:
                print("%s simulator exited with %d:\n%s" % (build, process.returncode, output))
        if statuses["native"] != statuses["windows"]:
            raise Setup("the simulators ended differently: native %d, windows %d"
                        % (statuses["native"], statuses["windows"]))
        for out in (native_out, windows_out):
            if not os.path.isfile(os.path.join(out, "index.json")):
                raise Setup("no index.json in %s" % out)
        counts, report = compare_outputs(native_out, windows_out, args.aircraft, scenarios,
                                         layouts)
    except Setup as failure:
        print("FAILED %s: %s" % (label, failure))
        print("outputs kept in %s" % args.work)
        return 2

    print("%s: %d scenarios, %d files identical, %d with only the listed block-size "
          "differences, %d different" % (label, len(scenarios), counts["same"],
                                         counts["listed"], counts["different"]))
    if report:
        print("\n".join(report))
        print("\n".join(parting_lines(args.native_sim, native_out, windows_out,
                                      differing_runs(report))))
        print("outputs kept in %s" % args.work)
        return 1
    if not args.keep:
        shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
