// The terminal's words of a call's runs.
#include "sim/programs/tally.h"

#include <ctype.h>
#include <stdio.h>

#include <filesystem>

#include "sim/platform/platform.h"
#include "sim/programs/plugin_table.h"
#include "sim/text/text.h"

namespace {

// The layers the run's model lacks, each with the run's lines that would have moved it, in the
// words of the report's pages.
void AppendMissingLayers(std::string *text, const RunReport &r) {
    // A run whose model lacks nothing gets no heading either.
    if (r.missing_layers.empty()) return;
    AppendFormat(text, "  the model lacks %zu layer%s the plug-in looks up (krta-sim check-scene says what to change):\n",
           r.missing_layers.size(), r.missing_layers.size() == 1 ? "" : "s");
    for (const MissingLayerInRun &m : r.missing_layers) {
        std::string moved;
        for (const size_t k : m.commands) {
            const SentCommand &c = r.commands[k];
            moved += (moved.empty() ? "" : ", ") + ("line " + std::to_string(c.line) + " (" + c.text + ")");
        }
        // Commands that would have moved the layer come first: on_clock is looked at only when
        // there are none.
        if (!moved.empty()) AppendFormat(text, "    %s: would have moved at %s\n", m.name.c_str(), moved.c_str());
        else if (m.on_clock) AppendFormat(text, "    %s: none of this run's lines moves it by itself; the clock's ticks of a timed motion do in some runs\n", m.name.c_str());
        else AppendFormat(text, "    %s: none of this run's lines moves it\n", m.name.c_str());
    }
}

}  // namespace

// Builds the text without printing it. Runs end in any order on several threads, and
// PlayInProcesses prints each text when its job's turn comes.
std::string ReportText(const RunReport &r, const std::string &folder) {
    std::string text;
    // A status other than passed, failed or not checkable is counted as not applicable, so the
    // four counts add up to the number of checks.
    int32_t passed = 0, failed = 0, not_applicable = 0, not_checkable = 0;
    for (const CheckResult &c : r.checks) {
        if (c.status == CHECK_PASSED) ++passed;
        else if (c.status == CHECK_FAILED) ++failed;
        else if (c.status == CHECK_NOT_CHECKABLE) ++not_checkable;
        else ++not_applicable;
    }
    // The folder is named only when it differs from the plain pair, as when a repeated name got a
    // suffix: folder "durro/climb-2" for scenario "climb" adds " (in durro/climb-2)".
    const std::string where = folder == r.deliverable + "/" + r.scenario ? "" : " (in " + folder + ")";
    AppendFormat(&text, "%s / %s%s: %s\n", r.deliverable.c_str(), r.scenario.c_str(), where.c_str(),
           r.failed ? "FAILED" : r.result == RUN_INCOMPLETE_MODEL ? "INCOMPLETE MODEL" : "ok");
    // Milliseconds are split with integer arithmetic and the rest is padded to three digits: 61005
    // ms prints as 61.005 s.
    AppendFormat(&text, "  simulated %lld.%03lld s in %s at %d fps, %s, host memory in use %llu bytes in %s "
           "(%s after terminate)\n",
           (long long)(r.simulated_ms / 1000), (long long)(r.simulated_ms % 1000),
           CountText(uint64_t(r.frames), "frame").c_str(), r.frame_rate,
           CountText(r.host_calls, "host call").c_str(), (unsigned long long)r.memory.bytes_in_use,
           CountText(r.memory.blocks_in_use, "block").c_str(),
           CountText(r.memory_after_terminate.blocks_in_use, "block").c_str());
    const std::string not_checkable_text =
        not_checkable ? ", " + std::to_string(not_checkable) + " not checkable" : "";
    AppendFormat(&text, "  checks: %d passed, %d failed, %d not applicable (their condition never arose in "
           "this run)%s; %s\n", passed, failed, not_applicable, not_checkable_text.c_str(),
           CountText(r.host_errors.size(), "host error").c_str());
    AppendMissingLayers(&text, r);
    for (const CheckResult &c : r.checks) {
        if (c.status == CHECK_NOT_CHECKABLE) AppendFormat(&text, "  not checkable %s: %s\n", c.name.c_str(), c.message.c_str());
        // Passed and not applicable checks appear only in the counts above; past this point there
        // are only failures.
        if (c.status != CHECK_FAILED) continue;
        // A negative first_frame means the failure has no frame to name.
        if (c.first_frame >= 0)
            AppendFormat(&text, "  FAILED %s (first at frame %lld): %s\n", c.name.c_str(), (long long)c.first_frame,
                   c.message.c_str());
        else
            AppendFormat(&text, "  FAILED %s: %s\n", c.name.c_str(), c.message.c_str());
    }
    for (const RunWarning &w : r.warnings)
        AppendFormat(&text, "  warning %s (frame %lld): %s\n", w.name.c_str(), (long long)w.frame,
               w.message.c_str());
    // A run of one error repeated is shown once, with its count.
    for (size_t i = 0, n = 1; i < r.host_errors.size(); i += n) {
        // Counts the equal neighbours that start at i, and the outer loop then steps over them by
        // n. For A, A, B it finds n = 2 at 0 and n = 1 at 2. Only adjacent repeats merge: A, B, A
        // stays three lines. Since n restarts at 1, the outer loop always advances.
        for (n = 1; i + n < r.host_errors.size() && r.host_errors[i + n] == r.host_errors[i];) ++n;
        if (n == 1) AppendFormat(&text, "  host error: %s\n", r.host_errors[i].c_str());
        else AppendFormat(&text, "  host error (%zu times in a row): %s\n", n, r.host_errors[i].c_str());
    }
    return text;
}

std::string CrashText(const IndexEntry &e, bool colour) {
    const std::string where = e.folder == e.deliverable + "/" + e.scenario ? "" : " (in " + e.folder + ")";
    // Without colour both are empty strings, so one expression below serves both cases. Only the
    // state word is coloured.
    const char *red = colour ? "\033[31m" : "", *plain = colour ? "\033[0m" : "";
    std::string state = e.state;
    // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast.
    for (char &c : state) c = char(toupper(static_cast<unsigned char>(c)));
    return e.deliverable + " / " + e.scenario + where + ": " + red + state + plain + "\n  " +
           e.crash.message + "\n";
}

namespace {

// The result the --plugin table gives a run that could not start.
const char *const kNotStartedResult = "could not start";

}  // namespace

// outcomes and jobs run in parallel: outcome k belongs to job k. Each outcome lands in exactly one
// of the seven counters, and these decide the exit status.
int PrintTally(const Settings &s, const std::vector<RunJob> &jobs, const std::vector<Scenario> &scenarios,
               const std::vector<std::string> &deliverables, const std::vector<RunOutcome> &outcomes) {
    int32_t clean = 0, failed = 0, incomplete = 0, crashed = 0, hung = 0, not_started = 0, interrupted = 0;
    for (const RunOutcome &o : outcomes) {
        if (!o.started) {
            // The conditional picks the counter itself, so the increment applies to the chosen
            // variable.
            ++(o.interrupted ? interrupted : not_started);
            continue;
        }
        const std::string result = ResultOf(o.entry);
        // Crashed and hung are tested before failed because NoteCrash sets failed on those entries
        // too; in the other order they would be counted as plain failures.
        ++(result == "crashed" ? crashed : result == "hung" ? hung : o.entry.failed ? failed
           : o.entry.result == RUN_INCOMPLETE_MODEL ? incomplete : clean);
    }
    // With an error code, absolute does not throw: if it fails, the path is empty and the tally is
    // still printed.
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::absolute(std::filesystem::u8path(s.out_dir), ec);
    if (!s.plugins.empty()) {
        std::vector<PluginRunRow> rows;
        for (size_t k = 0; k < outcomes.size(); ++k) {
            const RunOutcome &o = outcomes[k];
            // A run that did not start has no filled entry, so its names come from its job and its
            // two counts are given as -1.
            if (o.started)
                rows.push_back({o.entry.deliverable, o.entry.scenario, ResultOf(o.entry), o.entry.host_errors,
                                o.entry.checks_failed, o.entry.failed_checks});
            else
                rows.push_back({deliverables[jobs[k].deliverable], scenarios[jobs[k].scenario].name,
                                o.interrupted ? RunResultText(RUN_INTERRUPTED) : kNotStartedResult, -1, -1, ""});
        }
        if (!rows.empty()) fputs(PluginTableText(rows).c_str(), stdout);
    }
    const int32_t runs = clean + failed + incomplete + crashed + hung + not_started + interrupted;
    printf("%d run%s: %d clean, ", runs, runs == 1 ? "" : "s", clean);
    if (incomplete) printf("%d on an incomplete model (--strict-model fails them), ", incomplete);
    printf("%d failed", failed);
    const bool colour = OnTerminal();
    if (crashed) printf(", %s%d crashed%s", colour ? "\033[31m" : "", crashed, colour ? "\033[0m" : "");
    if (hung) printf(", %s%d hung%s", colour ? "\033[31m" : "", hung, colour ? "\033[0m" : "");
    if (not_started) printf(", %d could not start", not_started);
    if (interrupted) printf(", %d interrupted", interrupted);
    printf("\noutput: %s\n", where.u8string().c_str());
    // An interruption decides the status even when other runs failed. Runs on an incomplete model
    // do not by themselves make it 1.
    if (interrupted) return InterruptedStatus();
    return failed || crashed || hung || not_started ? 1 : 0;
}
