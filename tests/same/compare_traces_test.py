#!/usr/bin/env python3
"""The rules of compare_traces.py on small hand-made trace folders: what passes as identical,
what passes only as a listed block-size difference, and what is reported as a difference (with
the first differing line)."""

import copy
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_traces  # noqa: E402

# Block sizes of a 64-bit and a 32-bit build, as layout_probe prints them.
NATIVE = {"pointer_bytes": 8, "action_table": 16, "slot_entry": 8, "short_record": 60,
          "full_record_base": 96, "layer_word": 4}
WINDOWS = {"pointer_bytes": 4, "action_table": 8, "slot_entry": 4, "short_record": 40,
           "full_record_base": 72, "layer_word": 4}
LAYOUTS = (NATIVE, WINDOWS)


def call(fn, subject, **fields):
    """One call of calls.jsonl: its frame and command (written as command lines by
    write_calls), then its line in the simulator's key order."""
    line = {"_frame": fields.pop("frame", 0), "_during": fields.pop("during", -1), fn: subject}
    line.update(fields)
    return line


def write_calls(path, calls):
    """calls.jsonl as the simulator writes it: a command line before each stretch of one frame
    and command (the frame only where it changes), then the call lines."""
    lines = []
    at = None
    for c in calls:
        frame, during = c["_frame"], c["_during"]
        if at is None or at[0] != frame:
            lines.append({"frame": frame, "during": during})
        elif at[1] != during:
            lines.append({"during": during})
        at = (frame, during)
        lines.append({k: v for k, v in c.items() if not k.startswith("_")})
    write_lines(path, lines)


def native_calls():
    """A short run's calls on the 64-bit build: table, slot array, one full record (two layer
    words), one short record, a fan state block that holds no address, a placement, teardown."""
    return [
        call("AllocMemory", "@block:1", size=16),
        call("AllocMemory", "@block:2", size=0),
        call("ResizeMemory", "@block:2", size=24, result="@block:2"),
        call("AllocMemory", "@block:3", size=104),
        call("AllocMemory", "@block:4", size=60),
        call("AllocMemory", "@block:5", size=24),
        call("MoveLayer", "X_flap0101", frame=1, during=-3, r=[-1.5, 0, 0]),
        call("FreeMemory", "@block:5", frame=2, during=-2),
        call("FreeMemory", "@block:4", frame=2, during=-2),
    ]


def windows_calls():
    """The same run on the 32-bit build: the address-holding blocks are smaller."""
    calls = native_calls()
    for line, size in zip(calls[:6], (8, 0, 12, 80, 40, 24)):
        line["size"] = size
    return calls


def frames():
    return [{"frame": 0, "time_ms": 0, "step_ms": None, "layers": {}},
            {"frame": 1, "time_ms": 17, "step_ms": 17,
             "layers": {"X_flap0101": {"r": [-1.5, 0, 0]}}}]


def summary(calls):
    """A summary.json whose byte counts are what calls give."""
    path = tempfile.mktemp()
    write_calls(path, calls)
    before, after = compare_traces.replay_memory(path)
    os.remove(path)
    return {"format": 2, "deliverable": "pellan", "scenario": "flaps", "host_calls": len(calls),
            "memory": dict(blocks_in_use=4, **before),
            "memory_after_terminate": dict(blocks_in_use=2, **after)}


def write_lines(path, objects):
    with open(path, "wb") as f:
        for o in objects:
            f.write((json.dumps(o, separators=(",", ":")) + "\n").encode())


def write_run(out, calls, frame_lines, summary_object, scenario="flaps"):
    """Writes one run folder pellan/<scenario>/ and the output's index.json."""
    folder = os.path.join(out, "pellan", scenario)
    os.makedirs(folder, exist_ok=True)
    write_calls(os.path.join(folder, "calls.jsonl"), calls)
    write_lines(os.path.join(folder, "frames.jsonl"), frame_lines)
    with open(os.path.join(folder, "summary.json"), "wb") as f:
        f.write((json.dumps(summary_object, indent=2) + "\n").encode())
    with open(os.path.join(out, "index.json"), "wb") as f:
        f.write(b'{"format": 2, "runs": []}\n')


class CompareTracesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="compare_traces_test.")
        self.native = os.path.join(self.work, "native")
        self.windows = os.path.join(self.work, "windows")

    def tearDown(self):
        shutil.rmtree(self.work)

    def compare(self, native, windows, layouts=LAYOUTS, scenarios=("flaps",)):
        """Writes both outputs (each a (calls, frames, summary) triple) and compares them."""
        write_run(self.native, *native)
        write_run(self.windows, *windows)
        return compare_traces.compare_outputs(self.native, self.windows, "pellan",
                                              list(scenarios), layouts)

    def test_outcomes(self):
        """A row per case: how the Windows trace differs from the native one, whether the
        listed rules apply (traces with sizes), and the outcome of each file."""

        def same_sizes(calls):
            return calls

        def full_record_with_other_layer_count(calls):
            calls[3]["size"] = 84  # three layer words instead of two
            return calls

        def slot_array_not_in_proportion(calls):
            calls[2]["size"] = 16
            return calls

        def address_free_block_differs(calls):
            calls[5]["size"] = 20
            return calls

        def size_and_another_field_differ(calls):
            calls[3]["AllocMemory"] = "@block:9"
            return calls

        def rotation_differs(calls):
            calls[6]["r"] = [-1.5000001, 0, 0]
            return calls

        def extra_call(calls):
            return calls + [call("SwitchLayer", "X", frame=2, during=-2, visible=0)]

        rows = [
            # intent, Windows calls from the native ones, layouts, expected outcome per file
            ("identical traces without sizes", None, None,
             {"calls": "same", "frames": "same", "summary": "same"}),
            ("address-width sizes and the byte counts they give", "windows", LAYOUTS,
             {"calls": "listed", "frames": "same", "summary": "listed"}),
            ("address-width sizes in a trace that must have none", "windows", None,
             {"calls": "different", "summary": "different"}),
            ("a slot record with another number of layer words", "windows+full", LAYOUTS,
             {"calls": "different"}),
            ("a slot array not in proportion to the pointer width", "windows+array", LAYOUTS,
             {"calls": "different"}),
            ("a block without addresses that differs in size", "windows+plain", LAYOUTS,
             {"calls": "different"}),
            ("a size difference with another field changed", "windows+result", LAYOUTS,
             {"calls": "different"}),
            ("a placement that differs in one real", "rotation", LAYOUTS,
             {"calls": "different", "summary": "same"}),
            ("a call more on one build", "extra", LAYOUTS, {"calls": "different"}),
        ]
        edits = {"windows": same_sizes, "windows+full": full_record_with_other_layer_count,
                 "windows+array": slot_array_not_in_proportion,
                 "windows+plain": address_free_block_differs,
                 "windows+result": size_and_another_field_differ,
                 "rotation": rotation_differs, "extra": extra_call}
        for intent, edit, layouts, expected in rows:
            with self.subTest(intent):
                shutil.rmtree(self.native, ignore_errors=True)
                shutil.rmtree(self.windows, ignore_errors=True)
                native = native_calls()
                if edit is None:
                    windows = copy.deepcopy(native)
                elif edit.startswith("windows"):
                    windows = edits[edit](windows_calls())
                else:
                    windows = edits[edit](copy.deepcopy(native))
                write_run(self.native, native, frames(), summary(native))
                write_run(self.windows, windows, frames(), summary(windows))
                folder = ("pellan/flaps", os.path.join(self.native, "pellan", "flaps"),
                          os.path.join(self.windows, "pellan", "flaps"))
                for key, outcome in expected.items():
                    report = []
                    name = {"calls": "calls.jsonl", "frames": "frames.jsonl",
                            "summary": "summary.json"}[key]
                    got = compare_traces.compare_file(folder[0], name, folder[1], folder[2],
                                                      layouts, report)
                    self.assertEqual(got, outcome, "%s: %s\n%s" % (intent, name,
                                                                    "\n".join(report)))
                    self.assertEqual(bool(report), outcome == "different", report)

    def test_report_names_run_file_and_first_line(self):
        """A differing real in frames.jsonl is reported with the run, the file, the line
        number and both lines."""
        changed = frames()
        changed[1]["layers"]["X_flap0101"]["r"] = [-1.4999999, 0, 0]
        calls = native_calls()
        counts, report = self.compare((calls, frames(), summary(calls)),
                                      (calls, changed, summary(calls)))
        self.assertEqual(counts["different"], 1)
        self.assertEqual(len(report), 1)
        self.assertIn("pellan/flaps frames.jsonl: first difference at line 2", report[0])
        self.assertIn("-1.5,", report[0])
        self.assertIn("-1.4999999,", report[0])

    @unittest.skipUnless(os.environ.get("KRTA_SIM"), "KRTA_SIM names no simulator")
    def test_report_says_where_the_runs_part(self):
        """A run that differs is explained by krta-sim diff: the frame, layer and quantity
        where the states part, with both values."""
        changed = frames()
        changed[1]["layers"]["X_flap0101"]["r"] = [-1.4999999, 0, 0]
        calls = native_calls()
        counts, report = self.compare((calls, frames(), summary(calls)),
                                      (calls, changed, summary(calls)))
        for out in (self.native, self.windows):
            with open(os.path.join(out, "index.json"), "wb") as f:
                f.write(b'{"format": 2, "runs": [{"folder": "pellan/flaps", "scenario": "flaps", '
                        b'"result": "ok"}]}\n')
        lines = compare_traces.parting_lines(os.environ["KRTA_SIM"], self.native, self.windows,
                                             compare_traces.differing_runs(report))
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("pellan/flaps: krta-sim diff: the states part at frame 1 (17 ms), "
                      "layer X_flap0101 r.x: native -1.5, windows -1.4999999", lines[0])

    def test_byte_count_not_from_the_calls(self):
        """Byte counts that differ between the builds pass only when each equals its own
        calls' replay."""
        native, windows = native_calls(), windows_calls()
        wrong = summary(windows)
        wrong["memory"]["peak_bytes_in_use"] += 4
        counts, report = self.compare((native, frames(), summary(native)),
                                      (windows, frames(), wrong))
        self.assertEqual(counts["different"], 1)
        self.assertIn("summary.json", report[0])

    def test_other_summary_field(self):
        """Any other summary field must be identical, even in traces with sizes."""
        native, windows = native_calls(), windows_calls()
        other = summary(windows)
        other["host_calls"] += 1
        counts, report = self.compare((native, frames(), summary(native)),
                                      (windows, frames(), other))
        self.assertEqual(counts["different"], 1)
        self.assertIn('"host_calls"', report[0])

    def test_missing_run(self):
        """A scenario that one build did not write is a difference."""
        calls = native_calls()
        write_run(self.native, calls, frames(), summary(calls), scenario="slats")
        counts, report = self.compare((calls, frames(), summary(calls)),
                                      (calls, frames(), summary(calls)),
                                      scenarios=("flaps", "slats"))
        self.assertGreaterEqual(counts["different"], 1)
        self.assertTrue(any("pellan/slats: the windows build wrote no run folder" in line
                            for line in report), report)

    def test_replay_memory(self):
        """Bytes in use before teardown, after it, and the peak, from the calls alone."""
        path = os.path.join(self.work, "calls.jsonl")
        write_calls(path, native_calls())
        before, after = compare_traces.replay_memory(path)
        self.assertEqual(before, {"bytes_in_use": 16 + 24 + 104 + 60 + 24,
                                  "peak_bytes_in_use": 16 + 24 + 104 + 60 + 24})
        self.assertEqual(after, {"bytes_in_use": 16 + 24 + 104,
                                 "peak_bytes_in_use": 16 + 24 + 104 + 60 + 24})


if __name__ == "__main__":
    unittest.main()
