#!/usr/bin/env python3
"""Short text summary of a benchmark run: reads Google Benchmark's JSON output
(krta_bench --benchmark_out=FILE --benchmark_out_format=json) and prints every figure next to
its target, with the ratio. Used by scripts/bench.sh; usage: summarize.py RESULTS.json"""

import json
import sys

# Targets of the figures.
ADVANCE_RATIO_TARGET = 1.25        # advance against the null host / its floor
SCENE_FLATNESS_TARGET = 1.3        # largest / smallest cost per aircraft, 1 .. 10,000 aircraft
SCENE_FRAME_TARGET_MS = 1000.0 / 60.0  # 10,000 aircraft within one 60 Hz frame
MEMORY_TARGET_BYTES = 8 * 1024     # host memory per aircraft after CMD_INIT
SIM_TARGET_NO_TRACE = 10000.0      # simulated seconds per wall second
SIM_TARGET_TRACE = 1000.0

SCALE = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}  # to microseconds


def load(path):
    """Rows by their name without Google Benchmark's suffixes; the median of repeated runs."""
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            rows[base_name(b["run_name"])] = {"error": b.get("error_message", "error")}
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        rows[base_name(b["run_name"])] = b
    return data.get("context", {}), rows


def base_name(run_name):
    parts = [p for p in run_name.split("/") if not p.startswith(("min_time:", "manual_time",
                                                                  "real_time", "repeats:"))]
    return "/".join(parts)


def micros(row):
    return row["real_time"] * SCALE[row.get("time_unit", "ns")]


def verdict(ok):
    return "meets" if ok else "MISSES"


def advance_lines(rows, deliverables):
    """The single-frame figures, each as the mean time of a frame (median of the repetitions)
    and as the fastest single frame (best_ns), both less the timer's own cost."""
    timer = rows.get("advance_timer")
    ok = timer is not None and "error" not in timer
    timer_mean = micros(timer) if ok else 0.0
    timer_best = timer["best_ns"] / 1000.0 if ok else 0.0
    out = ["One frame of a busy aircraft (CMD_ADVANCE + CMD_LIGHTING), in us: mean (median of",
           "the repetitions) and fastest frame, less the timer's own %.3f / %.3f us:" % (
               timer_mean, timer_best)]
    need = ["advance", "advance_null_host", "advance_floor", "advance_floor_host_calls",
            "advance_floor_math", "advance_stand_in_host_share"]
    for d in deliverables:
        got = {n: rows.get(n + "/" + d) for n in need}
        bad = [n for n, r in got.items() if r is None or "error" in r]
        if bad:
            out.append("  %s: not measured (%s)" % (d, ", ".join(
                "%s: %s" % (n, got[n]["error"] if got[n] else "missing") for n in bad)))
            continue
        mean = {n: micros(r) - timer_mean for n, r in got.items()}
        best = {n: r["best_ns"] / 1000.0 - timer_best for n, r in got.items()}
        f = got["advance_floor"]
        out.append("  %s: %d host calls, %d sin, %d cos, %d acos, %d sqrt" % (
            d, f["host_calls"], f["sin"], f["cos"], f["acos"], f["sqrt"]))
        rows_text = [
            ("plug-in against the null host", "advance_null_host"),
            ("floor", "advance_floor"),
            ("  its host calls", "advance_floor_host_calls"),
            ("  its maths", "advance_floor_math"),
            ("plug-in in the stand-in host", "advance"),
            ("  the stand-in's own share", "advance_stand_in_host_share"),
        ]
        for label, n in rows_text:
            out.append("    %-31s %8.3f %8.3f" % (label, mean[n], best[n]))
        for kind, t in (("mean", mean), ("fastest", best)):
            ratio = t["advance_null_host"] / t["advance_floor"]
            out.append("    ratio to the floor (%s) %.2f, target %.2f: %s%s" % (
                kind, ratio, ADVANCE_RATIO_TARGET, verdict(ratio <= ADVANCE_RATIO_TARGET),
                "" if ratio <= ADVANCE_RATIO_TARGET else
                " by %.0f %%" % ((ratio / ADVANCE_RATIO_TARGET - 1.0) * 100.0)))
    return out


def scene_lines(rows, deliverables, family, title):
    """Cost per aircraft across the scene sizes: the mean over every stretch (median of the
    repetitions), with the fastest stretch beside it. The verdicts go by the mean: a small
    scene plays thousands of stretches and a large one a few, so their fastest are not alike."""
    out = [title]
    for d in deliverables:
        best, mean = {}, {}
        memory = None
        errors = []
        for n in (1, 10, 100, 1000, 10000):
            r = rows.get("%s/%s/aircraft:%d" % (family, d, n))
            if r is None or "error" in r:
                errors.append("%d: %s" % (n, r["error"] if r else "missing"))
                continue
            best[n] = r["best_aircraft_ns"]
            mean[n] = r["aircraft_ns"]
            memory = r["host_bytes_per_aircraft"]
        if not best:
            out.append("  %s: not measured (%s)" % (d, "; ".join(errors)))
            continue
        out.append("  %s: ns per aircraft and frame, mean (fastest stretch)" % d)
        out.append("    " + "  ".join("%d: %.0f (%.0f)" % (n, mean[n], best[n])
                                      for n in sorted(best)))
        flat = max(mean.values()) / min(mean.values())
        out.append("    flatness %.2f, target %.2f: %s" % (
            flat, SCENE_FLATNESS_TARGET, verdict(flat <= SCENE_FLATNESS_TARGET)))
        if 10000 in best:
            frame_ms = mean[10000] * 10000 / 1e6
            out.append("    10,000 aircraft: %.1f ms a frame (fastest %.1f), target %.1f ms: %s%s" % (
                frame_ms, best[10000] * 10000 / 1e6, SCENE_FRAME_TARGET_MS,
                verdict(frame_ms <= SCENE_FRAME_TARGET_MS),
                "" if frame_ms <= SCENE_FRAME_TARGET_MS else
                " (%.1f times over)" % (frame_ms / SCENE_FRAME_TARGET_MS)))
        if memory is not None:
            out.append("    host memory %.0f bytes per aircraft, target %d: %s" % (
                memory, MEMORY_TARGET_BYTES, verdict(memory <= MEMORY_TARGET_BYTES)))
        if errors:
            out.append("    not measured: " + "; ".join(errors))
    return out


def simulator_lines(rows, deliverables):
    out = ["Simulator throughput, every built-in scenario at 60 frames per second, simulated s",
           "per wall s: mean (fastest round; per s of the thread's processor time):"]
    for d in deliverables:
        for kind, target in (("no_trace", SIM_TARGET_NO_TRACE), ("trace", SIM_TARGET_TRACE)):
            r = rows.get("simulator/%s/%s" % (kind, d))
            if r is None or "error" in r:
                out.append("  %s %s: not measured (%s)" % (
                    d, kind, r["error"] if r else "missing"))
                continue
            rate = r["sim_s_per_s"]
            out.append("  %s %-8s %6.0f (%.0f; %.0f), target %.0f: %s%s" % (
                d, kind, rate, r["best_sim_s_per_s"], r["sim_s_per_cpu_s"], target,
                verdict(rate >= target),
                "" if rate >= target else " (%.1f times short)" % (target / rate)))
    out.append("The busy half hour (bench/busy-half-hour.scn), in process; whole krta-sim calls "
               "are timed by bench/whole_calls.py:")
    for d in deliverables:
        for kind in ("no_trace", "trace"):
            r = rows.get("simulator/busy_%s/%s" % (kind, d))
            if r is None or "error" in r:
                out.append("  %s %s: not measured (%s)" % (
                    d, kind, r["error"] if r else "missing"))
                continue
            out.append("  %s %-8s %6.0f (%.0f; %.0f)" % (
                d, kind, r["sim_s_per_s"], r["best_sim_s_per_s"], r["sim_s_per_cpu_s"]))
    return out


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) != 2:
        sys.exit("usage: summarize.py RESULTS.json")
    context, rows = load(sys.argv[1])
    deliverables = ["pellan", "durro"]
    lines = ["krta benchmarks, %s" % context.get("date", "")]
    lines.append("machine: %s, %s processors, %s memory, load average %s" % (
        context.get("cpu_model", "?"), context.get("num_cpus", "?"),
        context.get("mem_total", "?"),
        " ".join("%.1f" % x for x in context.get("load_avg", []))))
    lines.append("")
    lines += advance_lines(rows, deliverables)
    lines.append("")
    lines += scene_lines(rows, deliverables, "scene",
                         "Busy aircraft in one scene, in the stand-in host (thread processor time):")
    lines.append("")
    lines += scene_lines(rows, deliverables, "scene_null_host",
                         "Busy aircraft in one scene, against the null host (thread processor time):")
    lines.append("")
    lines += simulator_lines(rows, deliverables)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
