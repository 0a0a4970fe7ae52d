// The run's files as a listener: every host call and frame written into the trace as it is
// heard, summary.json from the whole report.
#include "sim/outputs/run_files.h"

#include <string.h>

#include "sim/outputs/summary.h"
#include "sim/outputs/trace_formatter.h"
#include "sim/outputs/trace_writer.h"
#include "sim/trace/trace.h"

struct RunFiles {
    RunFilesOptions options;
    TraceFiles trace;
    TraceWriter writer;                 // writes the trace's files, when they are the run's own
    TraceFormatter formatter;           // makes the trace's lines from records, with the writer
    TraceRecordSink records;            // where the records go; no room: the lines are made at
                                        // once on the run's thread
    const SceneInfo *scene = nullptr;   // the run's scene, while it is open
    int32_t writing = 0;                // 1: the trace is written (files or sinks)
    int32_t flushed_by_crash = 0;       // 1: the crash handler hands the trace over
    std::string full;                   // why the trace can take no more
};

namespace {

RunFiles *FilesOf(void *context) { return static_cast<RunFiles *>(context); }

// Whether the options write a trace (into the folder or to a sink).
bool WritesTrace(const RunFilesOptions &o) {
    return o.dir.empty() ? o.calls_sink || o.frames_sink : !o.summary_only;
}

// Longest wait of a crash handler for the formatter to write the lines of the records it was
// given, milliseconds.
const int32_t kCrashFormatMs = 3000;

// The trace written so far handed to its files, from a crash handler (the plug-in crashed in a
// command, so the records and the lines in memory are whole): once the formatter has made the
// lines of every record, which it keeps doing beside the handler. When it cannot within a few
// seconds, the lines it has not handed to the writer are dropped rather than written out of
// order.
void FlushTraceOfRun(void *context) {
    RunFiles *f = FilesOf(context);
    if (f->records.room && !DrainTraceFormatterLockFree(&f->formatter, kCrashFormatMs)) return;
    FlushTrace(&f->trace);
}

// Stops the crash handler's hand-over, once.
void ForgetCrashFlush(RunFiles *f) {
    if (!f->flushed_by_crash) return;
    NoteStatusFlush(nullptr, nullptr);
    f->flushed_by_crash = 0;
}

bool OpenFiles(void *context, const RunOpening &run, std::string *error) {
    RunFiles *f = FilesOf(context);
    const RunFilesOptions &o = f->options;
    f->scene = run.scene;
    bool ok = true;
    if (!o.dir.empty() && o.summary_only) {
        ok = OpenSummaryOnly(o.dir, run.host, run.scene, run.geometry, o.with_sizes, &f->trace, error);
    } else if (!o.dir.empty()) {
        ok = OpenTrace(o.dir, run.host, run.scene, run.geometry, o.with_sizes, &f->trace, error);
        f->writing = ok;
    } else if (WritesTrace(o)) {
        OpenTraceSinks(o.calls_sink, o.frames_sink, run.host, run.scene, run.geometry, o.with_sizes,
                       &f->trace);
        f->writing = 1;
    }
    f->trace.limit = o.max_output_bytes;
    f->trace.with_world = o.with_world;
    f->trace.path = run.path;
    // The run's thread copies, the formatter's makes the lines, the writer's writes them. A trace
    // handed to its files before every command is made and written at once, with no thread to
    // wait for each time.
    if (ok && f->trace.owns_files && !o.flush_each_command) {
        f->trace.hand_off = StartTraceWriter(&f->writer);
        if (o.lines_apart) f->records = StartTraceFormatter(&f->formatter, &f->trace);
    }
    if (f->writing) {
        NoteStatusFlush(FlushTraceOfRun, f);
        f->flushed_by_crash = 1;
    }
    return ok;
}

void FlushBeforeCommand(void *context, int64_t, int32_t) {
    RunFiles *f = FilesOf(context);
    if (f->writing && f->options.flush_each_command) FlushTrace(&f->trace);
}

void WriteHeardCall(void *context, int64_t frame, int32_t during, const KrtaCall &call) {
    RunFiles *f = FilesOf(context);
    if (!f->writing) return;
    if (f->records.room) PutCall(&f->trace, &f->records, frame, during, call);
    else WriteCall(&f->trace, frame, during, call);
}

void WriteHeardFrame(void *context, const FrameView &view) {
    RunFiles *f = FilesOf(context);
    if (!f->writing) return;
    const FrameSource *source = view.source;
    uint32_t candidate_count = 0;
    const int32_t *candidates = source->candidates(source->context, &candidate_count);
    const KrtaLayerState *layers = source->all_layers(source->context);
    const KrtaLayerState *before = source->all_layers_before(source->context);
    const KrtaLightState *lights = source->light(source->context, 0);
    const uint8_t *lights_changed = source->lights_changed(source->context);
    const size_t layer_count = f->scene->handles.size();
    if (f->records.room) {
        PutFrame(&f->trace, &f->records, view.frame, view.time_ms, view.advanced, view.step_ms, layers,
                 before, layer_count, candidates, candidate_count, lights, lights_changed);
        return;
    }
    WriteFrame(&f->trace, view.frame, view.time_ms, view.advanced, view.step_ms, layers, before,
               layer_count, candidates, candidate_count, lights, lights_changed);
    if (!f->trace.owns_files) FlushTrace(&f->trace);
}

const char *FilesFull(void *context) {
    RunFiles *f = FilesOf(context);
    // With a formatter the trace is its own until drained: drained only once the lines of the
    // records made could pass the limit, so that the run stops where it would with the lines
    // made at once.
    if (f->records.room) {
        if (!TraceMayPassLimit(&f->formatter, f->options.max_output_bytes)) return nullptr;
        DrainTraceFormatter(&f->formatter);
    }
    if (!f->trace.full) return nullptr;
    if (f->full.empty())
        f->full = "its trace reached the limit of " + std::to_string(f->options.max_output_bytes >> 20) +
                  " MiB (--max-output raises it); the files end with the last whole line";
    return f->full.c_str();
}

// Closes the trace (the lines of every record made first, then everything handed to the writer
// written) and stops the formatter and the writer; the first failed write, flush or close, in
// that order, leaves its errno in the trace.
void CloseTraceAndWriter(RunFiles *f) {
    StopTraceFormatter(&f->formatter);
    f->records = TraceRecordSink();
    CloseTrace(&f->trace);
    const int32_t writer_errno = StopTraceWriter(&f->writer);
    if (writer_errno != 0) f->trace.write_errno = writer_errno;
}

// The trace closed, then summary.json written when the run has a folder.
bool CloseFiles(void *context, const RunReport &report, std::string *error) {
    RunFiles *f = FilesOf(context);
    const RunFilesOptions &o = f->options;
    ForgetCrashFlush(f);
    if (f->writing) {
        CloseTraceAndWriter(f);
        f->writing = 0;
        if (f->trace.write_errno != 0) {
            const std::string where = o.dir.empty() ? "the trace" : "the trace in " + o.dir;
            *error = "cannot write " + where + ": " + strerror(f->trace.write_errno) +
                     " (the files are incomplete)";
            return false;
        }
        if (o.dir.empty()) return true;
    } else if (o.dir.empty() || !o.summary_only) {
        return true;
    }
    return WriteSummary(o.dir, report, *f->scene, &f->trace, error);
}

}  // namespace

RunFiles *MakeRunFiles(const RunFilesOptions &options) {
    RunFiles *f = new RunFiles;
    f->options = options;
    return f;
}

RunObserver ObserverOfRunFiles(RunFiles *files) {
    RunObserver o;
    o.context = files;
    if (WritesTrace(files->options)) {
        o.listens = RUN_HEARS_EVERY_CALL | RUN_READS_EVERY_LAYER |
                    (files->options.with_world ? RUN_READS_WORLD : 0u);
    }
    o.opened = OpenFiles;
    o.sending = FlushBeforeCommand;
    o.call = WriteHeardCall;
    o.frame = WriteHeardFrame;
    o.full = FilesFull;
    o.closed = CloseFiles;
    return o;
}

void FreeRunFiles(RunFiles *files) {
    ForgetCrashFlush(files);
    if (files->writing) CloseTraceAndWriter(files);
    StopTraceFormatter(&files->formatter);
    StopTraceWriter(&files->writer);
    delete files;
}

bool RunScenarioWithFiles(const Scenario &scenario, const RunOptions &options,
                          const RunFilesOptions &files, RunReport *report, std::string *error,
                          const RunObservers &others) {
    RunFiles *f = MakeRunFiles(files);
    RunObservers observers = {ObserverOfRunFiles(f)};
    observers.insert(observers.end(), others.begin(), others.end());
    const bool ok = RunScenario(scenario, options, observers, report, error);
    FreeRunFiles(f);
    return ok;
}
