// Simulator throughput: simulated seconds per wall-clock second, with and without the trace.
//
//   simulator/no_trace/D   every built-in scenario for the deliverable, played by the
//                          simulator's own library (RunScenario) without an output folder, so
//                          that nothing is written
//   simulator/trace/D      the same with an output folder per scenario: calls.jsonl,
//                          frames.jsonl and summary.json written as krta-sim writes them
//   simulator/busy_no_trace/D, simulator/busy_trace/D
//                          the same for the busy half hour (bench/busy-half-hour.scn), the
//                          scenario of the whole-call figures (bench/whole_calls.py)
//
// One iteration plays every built-in scenario once, at the simulator's default 60 frames per
// second. Counters: sim_s_per_s, simulated seconds per wall second (targets: 10,000 without the
// trace, 1,000 with it); best_sim_s_per_s, the same in the fastest iteration; sim_s_per_cpu_s,
// simulated seconds per second of the thread's processor time (what a machine busy with other
// work does not inflate; waiting for the disk is not in it either); simulated_s and frames, per
// iteration; trace_bytes, written per iteration. Each runs kRepetitions times; the
// summary takes the median of each counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_main.h"
#include "bench/busy_aircraft.h"
#include "sim/scenario/builtin_scenarios.h"
#include "sim/outputs/outputs.h"
#include "sim/scenario/scenario.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const int kRepetitions = 3;

// Every built-in scenario, parsed; empty with a message on a parse error.
std::vector<Scenario> BuiltinScenarioList(std::string *error) {
    std::vector<Scenario> list;
    uint32_t n = 0;
    const BuiltinScenario *all = BuiltinScenarios(&n);
    for (uint32_t i = 0; i < n; ++i) {
        // Named as krta-sim names a built-in scenario, so that each run writes its own folder.
        Scenario scenario;
        scenario.name = all[i].name;
        scenario.source = "builtin";
        ScenarioError parse_error;
        if (!ParseScenario(all[i].text, std::string(all[i].name) + ".scn", &scenario,
                           &parse_error)) {
            *error = FormatScenarioError(parse_error);
            return {};
        }
        list.push_back(scenario);
    }
    return list;
}

// Bytes of every file below dir.
uint64_t FolderBytes(const fs::path &dir) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    return bytes;
}

// The busy half hour, parsed; empty with a message when it cannot be read.
std::vector<Scenario> BusyScenarioList(std::string *error) {
    std::ifstream file(KRTA_BUSY_SCENARIO, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) {
        *error = std::string("cannot read ") + KRTA_BUSY_SCENARIO;
        return {};
    }
    Scenario scenario;
    scenario.name = "busy-half-hour";
    scenario.source = "busy-half-hour.scn";
    ScenarioError parse_error;
    if (!ParseScenario(text.str(), KRTA_BUSY_SCENARIO, &scenario, &parse_error)) {
        *error = FormatScenarioError(parse_error);
        return {};
    }
    return {scenario};
}

void BM_Simulator(benchmark::State &state, const char *deliverable, bool trace, bool busy) {
    std::string error;
    const std::vector<Scenario> scenarios =
        busy ? BusyScenarioList(&error) : BuiltinScenarioList(&error);
    if (scenarios.empty()) {
        state.SkipWithError(error.empty() ? "no built-in scenarios" : error.c_str());
        return;
    }
    // The trace goes into the build tree beside the program, as a user's run would go to disk.
    const fs::path out = fs::path(BenchPluginPath("x")).parent_path() / "bench-sim-trace";
    RunOptions options;
    options.deliverable = deliverable;
    options.plugin_path = BenchPluginPath(deliverable);
    double wall_s = 0.0, cpu_s = 0.0, simulated_s = 0.0, frames = 0.0, trace_bytes = 0.0;
    double best = 0.0;
    int64_t rounds = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(out, ec);
        const double simulated_before = simulated_s;
        const double cpu0 = ThreadSeconds();
        const Clock::time_point t0 = Clock::now();
        for (const Scenario &scenario : scenarios) {
            options.run_dir = trace ? (out / scenario.name).string() : std::string();
            RunReport report;
            if (!RunScenario(scenario, options, &report, &error)) {
                state.SkipWithError((scenario.name + ": " + error).c_str());
                return;
            }
            simulated_s += double(report.simulated_ms) / 1000.0;
            frames += report.frames;
        }
        const Clock::time_point t1 = Clock::now();
        cpu_s += ThreadSeconds() - cpu0;
        const double t = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(t);
        if (t > 0 && (simulated_s - simulated_before) / t > best)
            best = (simulated_s - simulated_before) / t;
        wall_s += t;
        ++rounds;
        if (trace) trace_bytes += double(FolderBytes(out));
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    state.counters["sim_s_per_s"] = wall_s > 0 ? simulated_s / wall_s : 0.0;
    state.counters["best_sim_s_per_s"] = best;
    state.counters["sim_s_per_cpu_s"] = cpu_s > 0 ? simulated_s / cpu_s : 0.0;
    state.counters["simulated_s"] = rounds ? simulated_s / double(rounds) : 0.0;
    state.counters["frames"] = rounds ? frames / double(rounds) : 0.0;
    if (trace) state.counters["trace_bytes"] = rounds ? trace_bytes / double(rounds) : 0.0;
}

}  // namespace

void RegisterSimulatorBenchmarks() {
    for (int k = 0; k < 4; ++k) {
        const bool busy = k >= 2, trace = k % 2 != 0;
        for (const char *d : kBenchDeliverables) {
            const std::string name = std::string("simulator/") + (busy ? "busy_" : "") +
                                     (trace ? "trace/" : "no_trace/") + d;
            benchmark::RegisterBenchmark(name.c_str(), BM_Simulator, d, trace, busy)
                ->UseManualTime()
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}
