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

// The file a child leaves its answer in.
std::string AnswerPathOf(const std::string &status_path) { return status_path + ".answer"; }

// Least time the simulator's own work in a child may take before the watchdog calls it stuck, s.
const int32_t kOwnWorkSeconds = 60;

// The watchdog's view of one child.
struct Watch {
    const RunStatusRecord *record = nullptr;
    int32_t limit_s = kDefaultWatchdogSeconds;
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
    const int32_t limit_s = in_plugin ? w->limit_s : std::max<int32_t>(w->limit_s, kOwnWorkSeconds);
    return now - w->since > std::chrono::seconds(limit_s) ? 1 : 0;
}

// The whole file; empty when it cannot be read.
std::string ReadAnswer(const std::string &path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

}  // namespace

PluginProcessResult RunPluginProcess(std::vector<std::string> args, size_t status_at,
                                     int32_t watchdog_s, StatusWatcher watcher, void *context) {
    PluginProcessResult result;
    RunStatusFile status;
    if (!CreateRunStatus(&status, &result.error)) return result;
    const std::string answer_path = AnswerPathOf(status.path);
    args.insert(args.begin() + std::ptrdiff_t(status_at < args.size() ? status_at : args.size()),
                std::string(kStatusFileOption) + "=" + status.path);
    Watch watch;
    watch.record = status.record;
    watch.limit_s = watchdog_s;
    watch.since = std::chrono::steady_clock::now();
    watch.watcher = watcher;
    watch.context = context;
    ChildFate fate;
    const bool started = RunWatchedChild(OwnProgramPath(), args, TickWatch, &watch, nullptr, &fate,
                                         &result.error);
    fate.watchdog_s = watchdog_s;
    const RunStatusRecord record = *status.record;
    if (started) result.answer = ReadAnswer(answer_path);
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(answer_path), ec);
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

bool AnswerParent(const std::string &text, std::string *error) {
    const std::string path = AnswerPathOf(RunStatusPath());
    const bool ok = WriteTextFile(path, text, error);
    if (ok) NoteStatusDone();
    return ok;
}
