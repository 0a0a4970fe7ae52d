// The status record on both sides: the child's notes and crash handlers, the parent's file and
// its reading of a child's end.
#include "sim/run/run_status.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/commands.h"
#include "host/stand_in.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"


namespace {

RunStatusRecord *g_status = nullptr;      // the child's mapped record; null in a parent
std::string g_status_path;                // its file
std::atomic<uint32_t> g_status_host{0};   // host whose log the crash handler reads
std::atomic<uint32_t> g_calls_before{0}; // length of that host's log when the call in flight began
std::atomic<CrashFlush> g_flush{nullptr}; // what the crash handlers hand to the files first
std::atomic<void *> g_flush_context{nullptr};

// Copies text into a fixed field, cut to fit, always terminated.
void CopyField(char *field, size_t size, const char *text) {
    size_t n = 0;
    for (; text[n] && n + 1 < size; ++n) field[n] = text[n];
    field[n] = '\0';
}

// Appends a call's name to the record's newest calls, the oldest dropped when they are full.
void KeepCall(RunStatusRecord *s, const char *name) {
    if (s->calls_used == int32_t(kRunStatusCalls)) {
        memmove(s->calls[0], s->calls[1], sizeof s->calls - sizeof s->calls[0]);
        --s->calls_used;
    }
    CopyField(s->calls[s->calls_used], kRunStatusCallBytes, name);
    ++s->calls_used;
}

// Keeps the newest calls of the host's log that the call in flight made (once: a crash handler
// that comes after the call's leave keeps nothing twice).
void KeepLoggedCalls(RunStatusRecord *s, uint32_t host) {
    if (!host) return;
    const uint32_t n = krta_call_count(host);
    uint32_t first = std::min(g_calls_before.load(), n);
    if (n - first > kRunStatusCalls) first = n - kRunStatusCalls;
    g_calls_before.store(n);
    for (uint32_t i = first; i < n; ++i) {
        const KrtaCall *call = krta_call_at(host, i);
        if (call) KeepCall(s, HostFunctionName(call->function));
    }
}

// What the crash handlers do before the process ends: the cause and the calls in flight.
void NoteEnding(int32_t signal_or_code) {
    RunStatusRecord *s = g_status;
    if (!s || s->phase == RUN_PHASE_DONE) return;
    const CrashFlush flush = g_flush.load();
    if (flush) flush(g_flush_context.load());
    s->signal = signal_or_code;
    if (s->phase == RUN_PHASE_COMMAND || s->phase == RUN_PHASE_TEARDOWN || s->phase == RUN_PHASE_PROBE)
        KeepLoggedCalls(s, g_status_host.load());
}

// At exit(): the plug-in (or anything else) ended the process before its work was done.
void NoteExit() {
    if (!g_status || g_status->phase == RUN_PHASE_DONE) return;
    NoteEnding(0);
}

// A fatal end: a fault at the end of the stack noted as a stack overflow, then the cause and
// the calls in flight.
void NoteFatalEnd(int32_t signal_or_code, int32_t at_stack_end) {
    if (at_stack_end && g_status) g_status->stack_overflow = 1;
    NoteEnding(signal_or_code);
}

// The handlers of a fatal end; the child ends with its parent.
void InstallCrashHandlers() {
    InstallFatalHandlers(NoteFatalEnd, NoteExit);
    if (!EndWithParent(g_status->parent_pid)) _Exit(125);
}

// A Windows exception code's name, or empty when the exit status is not one.
std::string ExceptionText(uint32_t code) {
    switch (code) {
    case 0xC0000005u: return "access violation (0xC0000005)";
    case 0xC00000FDu: return "stack overflow (0xC00000FD)";
    case 0xC0000094u: return "integer division by zero (0xC0000094)";
    case 0xC000001Du: return "illegal instruction (0xC000001D)";
    case 0xC0000409u: return "stack buffer overrun or fail-fast (0xC0000409)";
    case 0x80000003u: return "breakpoint (0x80000003)";
    default: break;
    }
    if (code >= 0xC0000000u) {
        char text[40];
        snprintf(text, sizeof text, "exception 0x%08X", code);
        return text;
    }
    return std::string();
}

// How the child ended, in words.
std::string CauseOf(const RunStatusRecord &record, const ChildFate &fate) {
    if (fate.called_exit) return "its process was ended by a call of exit()";
    if (fate.killed)
        return "no answer within " + std::to_string(fate.watchdog_s) +
               " s (--watchdog); its process was killed";
    if (fate.signal == SIGSEGV && record.stack_overflow) return "stack overflow (SIGSEGV at the end of the stack)";
    if (fate.signal) return SignalText(fate.signal);
    const std::string exception = ExceptionText(uint32_t(fate.code));
    if (!exception.empty()) return exception;
    return "its process ended with exit status " + std::to_string(fate.code);
}

// Where the child was, in words.
std::string WhereOf(const RunStatusRecord &r) {
    const std::string frame = " at frame " + std::to_string(r.frame);
    const std::string command = std::to_string(r.code) + " (" + CommandNameOf(r.code) + ")";
    switch (r.phase) {
    case RUN_PHASE_STARTING: return "before the plug-in was loaded";
    case RUN_PHASE_LOADING: return "while the plug-in was loaded";
    case RUN_PHASE_COMMAND: {
        std::string where = "in command " + command + frame;
        if (r.line > 0) where += ", sent at " + std::string(r.file) + ":" + std::to_string(r.line);
        return where;
    }
    case RUN_PHASE_TEARDOWN: return "in command " + command + " of the teardown check";
    case RUN_PHASE_PROBE:
        return r.code ? "in command " + command + " of the probe of the layers it looks up"
                      : "while the plug-in was loaded to probe the layers it looks up";
    default: return "between commands" + frame;
    }
}

}  // namespace

bool AttachRunStatus(const std::string &path, std::string *error) {
    SharedFile shared;
    const int32_t failure = MapSharedFile(path, sizeof(RunStatusRecord), &shared);
    if (failure == SHARED_FILE_NOT_OPENED) return *error = "cannot open the status file " + path, false;
    void *view = shared.view;
    if (!view) return *error = "cannot map the status file " + path, false;
    RunStatusRecord *s = static_cast<RunStatusRecord *>(view);
    if (s->magic != kRunStatusMagic || s->format != kRunStatusFormat)
        return *error = "not a status file of this program's format: " + path, false;
    g_status = s;
    g_status_path = path;
    InstallCrashHandlers();
    return true;
}

bool HasRunStatus() { return g_status != nullptr; }

const std::string &RunStatusPath() { return g_status_path; }

void NoteStatusFile(const std::string &file) {
    if (g_status) CopyField(g_status->file, sizeof g_status->file, file.c_str());
}

void NoteStatusHost(uint32_t host) {
    // The calls kept are the newest of one host: those of another (a probe's scratch host) are
    // not what led up to a crash on this one.
    if (g_status && g_status_host.exchange(host) != host) g_status->calls_used = 0;
    else g_status_host.store(host);
}

void NoteStatusFlush(CrashFlush flush, void *context) {
    g_flush.store(nullptr);
    g_flush_context.store(context);
    g_flush.store(flush);
}

void NoteStatusPlugin(const std::string &path) {
    if (g_status)
        CopyField(g_status->plugin, sizeof g_status->plugin,
                  std::filesystem::u8path(path).filename().u8string().c_str());
}

void NoteStatusEnter(int32_t phase, int32_t code, int64_t frame, int64_t time_ms, int32_t line) {
    RunStatusRecord *s = g_status;
    if (!s) return;
    s->code = code;
    s->frame = frame;
    s->time_ms = time_ms;
    s->line = line;
    const uint32_t host = g_status_host.load();
    // Read by the crash handlers, as a rule on this thread: a release store keeps it ordered
    // before the phase written below, without the locked exchange that a sequentially
    // consistent store costs on every command.
    g_calls_before.store(host ? krta_call_count(host) : 0, std::memory_order_release);
    s->phase = phase;
    s->beats = s->beats + 1;
}

void NoteStatusLeave(uint32_t host) {
    RunStatusRecord *s = g_status;
    if (!s) return;
    if (krta_logging(host)) KeepLoggedCalls(s, host);
    s->phase = RUN_PHASE_BETWEEN;
    s->beats = s->beats + 1;
}

void NoteStatusDone() {
    if (!g_status) return;
    g_status->phase = RUN_PHASE_DONE;
    g_status->beats = g_status->beats + 1;
}

bool CreateRunStatus(RunStatusFile *file, std::string *error) {
    static std::atomic<uint32_t> counter{0};
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    const uint32_t pid = ThisProcessId();
    const std::filesystem::path path =
        folder / ("krta-sim-" + std::to_string(pid) + "-" + std::to_string(counter++) + ".status");
    file->path = path.u8string();
    RunStatusRecord initial = {};
    initial.magic = kRunStatusMagic;
    initial.format = kRunStatusFormat;
    initial.parent_pid = pid;
    const int32_t failure = CreateSharedFile(file->path, &initial, sizeof initial, &file->shared);
    if (failure == SHARED_FILE_NOT_OPENED) return *error = "cannot make the status file " + file->path, false;
    void *view = file->shared.view;
    if (!view) {
        RemoveRunStatus(file);
        return *error = "cannot map the status file " + file->path, false;
    }
    file->record = static_cast<RunStatusRecord *>(view);
    return true;
}

void RemoveRunStatus(RunStatusFile *file) {
    UnmapSharedFile(&file->shared);
    file->record = nullptr;
    std::error_code ec;
    if (!file->path.empty()) std::filesystem::remove(std::filesystem::u8path(file->path), ec);
}

bool StatusSaysDone(const RunStatusRecord &record) { return record.phase == RUN_PHASE_DONE; }

std::string CommandNameOf(int32_t code) {
    const std::string name = NameOfCode(code);
    return name.empty() ? std::to_string(code) : name;
}

CrashReport DescribeCrash(const RunStatusRecord &record, const ChildFate &fate) {
    CrashReport c;
    c.state = fate.killed ? "hung" : "crashed";
    char plugin[kRunStatusPluginBytes + 1] = {};
    memcpy(plugin, record.plugin, kRunStatusPluginBytes);
    c.plugin = plugin;
    c.cause = CauseOf(record, fate);
    c.where = WhereOf(record);
    c.frame = record.frame;
    c.code = record.code;
    c.phase = record.phase;
    c.line = record.line;
    if (record.phase == RUN_PHASE_COMMAND || ((record.phase == RUN_PHASE_TEARDOWN ||
                                               record.phase == RUN_PHASE_PROBE) && record.code))
        c.command = CommandNameOf(record.code);
    if (record.phase == RUN_PHASE_COMMAND && record.line > 0)
        c.at = std::string(record.file) + ":" + std::to_string(record.line);
    const int32_t used = record.calls_used < 0 ? 0 : record.calls_used > int32_t(kRunStatusCalls)
                                                          ? int32_t(kRunStatusCalls) : record.calls_used;
    for (int32_t i = 0; i < used; ++i) {
        char name[kRunStatusCallBytes + 1] = {};
        memcpy(name, record.calls[i], kRunStatusCallBytes);
        c.last_calls.push_back(name);
    }
    c.message = c.state + ": " + c.cause + ", " + c.where;
    if (!c.last_calls.empty()) {
        c.message += "; last host calls: ";
        for (size_t i = 0; i < c.last_calls.size(); ++i)
            c.message += (i ? ", " : "") + c.last_calls[i];
    }
    return c;
}
