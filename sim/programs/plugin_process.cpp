// Running a plug-in's work in a watched child process.
#include "sim/programs/plugin_process.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/platform/platform.h"
#include "sim/outputs/outputs.h"

const char *const kStatusFileOption = "--status-file";

namespace {

// The file a child leaves its answer in, and the file it finds its work in.
std::string AnswerPathOf(const std::string &status_path) { return status_path + ".answer"; }
std::string WorkPathOf(const std::string &status_path) { return status_path + ".work"; }

// Least time the simulator's own work in a child may take before the watchdog calls it stuck, s.
const int32_t kOwnWorkSeconds = 60;

// The watchdog's view of one child.
struct Watch {
    const RunStatusRecord *record = nullptr;
    int32_t limit_s = kDefaultWatchdogSeconds;
    int32_t own_work_s = 0;          // least limit on the simulator's own work; 0: none (it may
                                     // wait for its input between calls as long as it likes)
    uint32_t beats = 0;
    std::chrono::steady_clock::time_point since;
    StatusWatcher watcher = nullptr;
    void *context = nullptr;
};

// Kills the child when its beat has not moved within the limit.
int32_t TickWatch(void *context) {
    Watch *w = static_cast<Watch *>(context);
    const auto now = std::chrono::steady_clock::now();
    if (w->watcher) w->watcher(*w->record, w->context);
    if (w->record->beats != w->beats) {
        w->beats = w->record->beats;
        w->since = now;
        return 0;
    }
    // The limit is on the plug-in's calls; the simulator's own work (starting, between commands)
    // gets a minute at least, so that a slow start (a loaded machine, Wine) is not a hang.
    const int32_t phase = w->record->phase;
    const bool in_plugin = phase == RUN_PHASE_LOADING || phase == RUN_PHASE_COMMAND ||
                           phase == RUN_PHASE_TEARDOWN || phase == RUN_PHASE_PROBE;
    if (!in_plugin && w->own_work_s == 0) return 0;
    const int32_t limit_s = in_plugin ? w->limit_s : std::max<int32_t>(w->limit_s, w->own_work_s);
    return now - w->since > std::chrono::seconds(limit_s) ? 1 : 0;
}

// The whole file; false when it cannot be opened.
bool ReadWhole(const std::string &path, std::string *text) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) return false;
    std::stringstream buffer;
    buffer << file.rdbuf();
    *text = buffer.str();
    return true;
}

}  // namespace

namespace {

// Runs this program with args under the watch, its streams as extras says (what RunPluginProcess
// and RunTalkingPluginProcess share).
PluginProcessResult RunWatchedPluginProcess(std::vector<std::string> args, size_t status_at,
                                            Watch watch, const ChildExtras &extras,
                                            const std::string &work) {
    PluginProcessResult result;
    RunStatusFile status;
    if (!CreateRunStatus(&status, &result.error)) return result;
    const std::string answer_path = AnswerPathOf(status.path), work_path = WorkPathOf(status.path);
    std::error_code ec;
    if (!work.empty() && !WriteTextFile(work_path, work, &result.error)) {
        std::filesystem::remove(std::filesystem::u8path(work_path), ec);
        RemoveRunStatus(&status);
        return result;
    }
    args.insert(args.begin() + std::ptrdiff_t(status_at < args.size() ? status_at : args.size()),
                std::string(kStatusFileOption) + "=" + status.path);
    watch.record = status.record;
    watch.since = std::chrono::steady_clock::now();
    ChildFate fate;
    const bool started = RunWatchedChild(OwnProgramPath(), args, TickWatch, &watch, nullptr, &fate,
                                         &result.error, extras);
    fate.watchdog_s = watch.limit_s;
    const RunStatusRecord record = *status.record;
    if (started) ReadWhole(answer_path, &result.answer);
    std::filesystem::remove(std::filesystem::u8path(answer_path), ec);
    if (!work.empty()) std::filesystem::remove(std::filesystem::u8path(work_path), ec);
    RemoveRunStatus(&status);
    if (!started) {
        result.end = InterruptionSignal() ? PLUGIN_PROCESS_INTERRUPTED : PLUGIN_PROCESS_NOT_STARTED;
        return result;
    }
    result.exit_code = fate.code;
    // A console's Ctrl-C may reach the child too, maybe first.
    const bool console_interrupt = InterruptsReachChildren() && !fate.killed &&
                                   !StatusSaysDone(record) && NoteChildInterrupt(fate.code);
    if (console_interrupt || (InterruptionSignal() && (fate.killed || !StatusSaysDone(record)))) {
        result.end = PLUGIN_PROCESS_INTERRUPTED;
    } else if (StatusSaysDone(record) && fate.exited) {
        result.end = PLUGIN_PROCESS_FINISHED;
    } else if (record.phase == RUN_PHASE_STARTING && fate.exited) {
        result.end = PLUGIN_PROCESS_NOT_STARTED;   // its own message is on standard error
    } else {
        result.end = PLUGIN_PROCESS_CRASHED;
        result.crash = DescribeCrash(record, fate);
    }
    return result;
}

}  // namespace

PluginProcessResult RunPluginProcess(std::vector<std::string> args, size_t status_at,
                                     int32_t watchdog_s, StatusWatcher watcher, void *context,
                                     const std::string &work) {
    Watch watch;
    watch.limit_s = watchdog_s;
    watch.own_work_s = kOwnWorkSeconds;
    watch.watcher = watcher;
    watch.context = context;
    return RunWatchedPluginProcess(std::move(args), status_at, watch, ChildExtras(), work);
}

PluginProcessResult RunTalkingPluginProcess(std::vector<std::string> args, size_t status_at,
                                            int32_t watchdog_s, ChildOutputSink on_output,
                                            void *context) {
    Watch watch;
    watch.limit_s = watchdog_s;
    ChildExtras extras;
    extras.shares_input = true;
    extras.on_output = on_output;
    extras.output_context = context;
    return RunWatchedPluginProcess(std::move(args), status_at, watch, extras, std::string());
}

bool ReadParentWork(std::string *text, std::string *error) {
    if (!HasRunStatus()) return *error = "this process was not started with work to do", false;
    const std::string path = WorkPathOf(RunStatusPath());
    if (!ReadWhole(path, text)) return *error = "cannot read the work handed over in " + path, false;
    return true;
}

bool AnswerParent(const std::string &text, std::string *error) {
    const std::string path = AnswerPathOf(RunStatusPath());
    const bool ok = WriteTextFile(path, text, error);
    if (ok) NoteStatusDone();
    return ok;
}
