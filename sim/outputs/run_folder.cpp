// Closing a run into its folder.
#include "sim/outputs/run_folder.h"

#include "sim/outputs/summary.h"

bool CloseRun(SimRun *run, RunReport *report, std::string *error) {
    bool ok = FinishRun(run, error);
    const std::string dir = SummaryFolderOf(run);
    // Skipped when finishing failed, so the message already in error stands.
    if (ok && !dir.empty())
        ok = WriteSummary(dir, ReportOfRun(run), SceneOfRun(run), &TraceOfRun(run), error);
    *report = ReportOfRun(run);
    // Comes last because the summary and the report are both read out of the run.
    DestroyRun(run);
    return ok;
}

bool RunScenario(const Scenario &scenario, const RunOptions &options, RunReport *report,
                 std::string *error) {
    *report = RunReport();
    SimRun *run = OpenRun(options, &scenario, error);
    if (!run) return false;
    if (!PlayScenario(run, scenario, error)) {
        // The failed run still has to be closed, but into throwaways: the caller keeps
        // PlayScenario's message and the fresh report set above.
        RunReport ignored;
        std::string close_error;
        CloseRun(run, &ignored, &close_error);
        return false;
    }
    return CloseRun(run, report, error);
}
