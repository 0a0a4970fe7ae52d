// The files of one run, written as a listener of it: calls.jsonl and frames.jsonl (the trace,
// docs/trace-format.md) and summary.json in the run's folder, or the trace's lines handed to
// streams the caller holds open.
#ifndef KRTA_SIM_OUTPUTS_RUN_FILES_H
#define KRTA_SIM_OUTPUTS_RUN_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "sim/run/run.h"

// Default limit on a run's trace, MiB: some forty times the largest built-in scenario's.
enum : uint64_t { RUN_DEFAULT_MAX_OUTPUT_MIB = 1024 };

struct RunFilesOptions {
    std::string dir;                 // folder for the run's files (made if missing); empty: the
                                     // trace's lines go to the sinks and no summary.json is
                                     // written
    int32_t summary_only = 0;        // 1: with dir, only summary.json is written there (no
                                     // calls.jsonl or frames.jsonl; stale ones are removed)
    // With dir empty: streams the caller holds open that take the calls.jsonl and the
    // frames.jsonl lines, each frame's lines handed over as the frame ends (either may be null).
    FILE *calls_sink = nullptr;
    FILE *frames_sink = nullptr;
    int32_t with_sizes = 0;          // 1: byte sizes in the trace (they depend on the build)
    int32_t with_world = 0;          // 1: world positions in frames.jsonl
    // Most bytes the trace may take (both files together): at the limit the run stops with a
    // warning "output-limit" and fails, and the files end with the last whole line that fit.
    uint64_t max_output_bytes = RUN_DEFAULT_MAX_OUTPUT_MIB << 20;
    // 1: every line of the trace is handed to its file before each command goes to the
    // plug-in, so that a crash in a command loses at most that command's calls.
    int32_t flush_each_command = 0;
    // With dir: 1, the trace's lines are made on a thread of their own from copies of the calls
    // and frames and written on another; 0, made on the run's thread. The same bytes either way.
    int32_t lines_apart = 1;
};

// The files of a run not opened yet: they are when the run opens, and closed (summary.json
// written) when it closes; the listener for one run only.
struct RunFiles;
RunFiles *MakeRunFiles(const RunFilesOptions &options);
RunObserver ObserverOfRunFiles(RunFiles *files);
// Closes whatever is still open (a run that never closed) and frees the files' record.
void FreeRunFiles(RunFiles *files);

// RunScenario with the run's files the first of its listeners, before others.
bool RunScenarioWithFiles(const Scenario &scenario, const RunOptions &options,
                          const RunFilesOptions &files, RunReport *report, std::string *error,
                          const RunObservers &others = {});

#endif  // KRTA_SIM_OUTPUTS_RUN_FILES_H
