// The cost of one frame (CMD_ADVANCE with its CMD_LIGHTING) of a busy aircraft, next to its
// floor: the host calls that frame made, made again against a host whose functions do nothing,
// plus the sines, cosines, arc cosines and square roots it evaluated, evaluated again.
//
//   advance/D                      the deliverable in the stand-in host, logging off
//   advance_null_host/D            the deliverable's own object code bound to the null host
//                                  (bench/null_host.h), the entry point called directly
//   advance_floor/D                the floor (bench/floor_frame.h): the frame's host calls
//                                  against the null host and its evaluations
//   advance_floor_host_calls/D, advance_floor_math/D   the floor's two parts alone
//   advance_stand_in_host_share/D  the frame's host calls against the stand-in host: what the
//                                  stand-in itself spends of advance/D
//   advance_timer                  two clock readings with nothing between: what every figure
//                                  above includes besides its frame
// advance_null_host against advance_floor is the plug-in's own overhead (target: 1.25 times).
//
// Every benchmark times the same frame, BENCH_MEASURED_FRAME after the busy set starts; an
// iteration starts the busy set and plays the frames before it untimed, then times that one.
// The time shown is per frame (the mean over the iterations); best_ns is the fastest iteration.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <string>

#include "bench/bench_main.h"
#include "bench/busy_aircraft.h"
#include "bench/floor_frame.h"
#include "bench/null_host.h"
#include "sim/scene/default_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// Least manual time each advance benchmark accumulates, s. Iterations spend far longer untimed
// (the start and the frames before the measured one), so the default would take minutes.
const double kMinTime = 0.05;

double SecondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The fastest single iteration of a benchmark: the same work each time, so the least time is
// the one least disturbed by whatever else the machine runs. Reported as best_ns.
struct BestTime {
    double seconds = 1e30;
    // Gives the iteration's time to the benchmark and keeps the least.
    void Take(benchmark::State &state, Clock::time_point t0, Clock::time_point t1) {
        const double t = SecondsBetween(t0, t1);
        state.SetIterationTime(t);
        if (t < seconds) seconds = t;
    }
    void Report(benchmark::State &state) const {
        state.counters["best_ns"] = seconds < 1e30 ? seconds * 1e9 : 0.0;
    }
};

// The timed frame of each benchmark, kept out of line so that an instruction-counting profiler
// (valgrind --tool=callgrind) can tell it apart from the untimed frames around it.
__attribute__((noinline)) void TimedFrame(const BenchAircraft &a) { PlayFrame(a.host, a.object); }
__attribute__((noinline)) void TimedFrameDirect(KrtaEntryFn entry, const BenchAircraft &a,
                                                tagKRTAFILE *record) {
    PlayFrameDirect(entry, a.host, a.object, record);
}
__attribute__((noinline)) float TimedFloor(const FloorFrame &floor, const HostFunctions &host,
                                           int32_t calls, int32_t math, FloorScratch *scratch) {
    if (calls) floor.replay_calls(host, 1, scratch);
    return math ? floor.replay_math() : 0.0f;
}

std::string NoFloorMessage() {
    return std::string("no floor frame was recorded at build time: ") + kFloorRecordErrors;
}

const FloorFrame *FloorOf(const char *deliverable) {
    for (uint32_t i = 0; i < kFloorFrameCount; ++i)
        if (std::string(kFloorFrames[i].deliverable) == deliverable) return &kFloorFrames[i];
    return nullptr;
}

// What the measured frame made against the stand-in host, by host function, compared with the
// frame the floor was generated from. Empty when they agree.
std::string CompareWithFloor(const FloorFrame &floor, const uint64_t *counts) {
    for (int32_t f = KRTA_FN_MOVE_ACTION; f < KRTA_FUNCTION_SLOTS; ++f) {
        if (counts[f] == floor.calls_by_function[f]) continue;
        return "the measured frame makes " + std::to_string(counts[f]) + " calls of host "
               "function " + std::to_string(f) + ", the floor " +
               std::to_string(floor.calls_by_function[f]) + ": rebuild the floor";
    }
    return std::string();
}

// Logs the measured frame once (logging on) and compares it with the floor's frame.
std::string CheckStandInFrame(const BenchAircraft &a, const FloorFrame &floor) {
    krta_set_logging(a.host, 1);
    StartBusySet(a.host, a.object, BUSY_WITH_PATH_RUN);
    for (int32_t f = 0; f < BENCH_MEASURED_FRAME; ++f) PlayFrame(a.host, a.object);
    const uint32_t first = krta_call_count(a.host);
    PlayFrame(a.host, a.object);
    uint64_t counts[KRTA_FUNCTION_SLOTS] = {};
    for (const KrtaCall &c : CopyCallLog(a.host, first))
        if (c.function > 0 && c.function < KRTA_FUNCTION_SLOTS) ++counts[c.function];
    krta_clear_log(a.host);
    krta_set_logging(a.host, 0);
    if (a.object != floor.object) return "the aircraft's handle differs from the floor's";
    return CompareWithFloor(floor, counts);
}

void SetRecordingCounters(benchmark::State &state, const FloorFrame &floor) {
    uint32_t calls = 0;
    for (uint32_t n : floor.calls_by_function) calls += n;
    state.counters["host_calls"] = calls;
    state.counters["sin"] = floor.math_by_function[MATH_SIN];
    state.counters["cos"] = floor.math_by_function[MATH_COS];
    state.counters["acos"] = floor.math_by_function[MATH_ACOS];
    state.counters["sqrt"] = floor.math_by_function[MATH_SQRT];
}

// The deliverable in the stand-in host with logging off.
void BM_Advance(benchmark::State &state, const char *deliverable) {
    BenchAircraft a;
    std::string error;
    const FloorFrame *floor = FloorOf(deliverable);
    if (!floor) error = NoFloorMessage();
    if (error.empty() && LoadBenchAircraft(deliverable, deliverable, &a, &error))
        error = CheckStandInFrame(a, *floor);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        ReleaseBenchAircraft(&a);
        return;
    }
    BestTime best;
    for (auto _ : state) {
        StartBusySet(a.host, a.object, BUSY_WITH_PATH_RUN);
        for (int32_t f = 0; f < BENCH_MEASURED_FRAME; ++f) PlayFrame(a.host, a.object);
        const Clock::time_point t0 = Clock::now();
        TimedFrame(a);
        const Clock::time_point t1 = Clock::now();
        best.Take(state, t0, t1);
    }
    if (krta_error_count(a.host)) state.SkipWithError(HostErrorText(a.host).c_str());
    best.Report(state);
    SetRecordingCounters(state, *floor);
    ReleaseBenchAircraft(&a);
}

// The deliverable's copy bound to the null host, on the schematic aircraft of a stand-in host.
struct NullHostAircraft {
    BenchAircraft aircraft;
    void *module = nullptr;
    KrtaEntryFn entry = nullptr;
    tagKRTAFILE *record = nullptr;
};

bool LoadNullHostAircraft(const char *deliverable, const NullHostLibrary *null_host,
                          NullHostAircraft *out, std::string *error) {
    null_host->set_mode(NULL_HOST_FORWARD);
    out->entry = OpenNullHostPlugin(deliverable, &out->module, error);
    if (!out->entry) return false;
    BenchAircraft &a = out->aircraft;
    a.host = krta_host_create();
    a.object = AddDefaultAircraft(a.host, deliverable);
    krta_attach_entry(a.host, a.object, out->entry);
    if (krta_send(a.host, a.object, CMD_INIT, 0, 0, 0.0f, 0.0f) != 1) {
        *error = "CMD_INIT failed: " + HostErrorText(a.host);
        return false;
    }
    out->record = krta_record(a.host, a.object);
    null_host->set_record(a.object, out->record);
    krta_set_logging(a.host, 0);
    return true;
}

void ReleaseNullHostAircraft(const NullHostLibrary *null_host, NullHostAircraft *a) {
    if (null_host) {
        null_host->set_mode(NULL_HOST_FORWARD);
        null_host->set_record(a->aircraft.object, nullptr);
    }
    ReleaseBenchAircraft(&a->aircraft);
    if (a->module) dlclose(a->module);
}

// Starts the busy set through the stand-in, then plays the frames before the measured one
// against the null host.
void PrepareNullHostFrame(const NullHostLibrary *null_host, const NullHostAircraft &a) {
    null_host->set_mode(NULL_HOST_FORWARD);
    StartBusySet(a.aircraft.host, a.aircraft.object, BUSY_WITH_PATH_RUN);
    null_host->set_mode(NULL_HOST_NULL);
    for (int32_t f = 0; f < BENCH_MEASURED_FRAME; ++f)
        PlayFrameDirect(a.entry, a.aircraft.host, a.aircraft.object, a.record);
}

// Checks that against the null host the copy makes the floor frame's calls.
std::string CheckNullHostFrame(const NullHostLibrary *null_host, const NullHostAircraft &a,
                               const FloorFrame &floor) {
    PrepareNullHostFrame(null_host, a);
    null_host->clear_counts();
    null_host->set_mode(NULL_HOST_COUNT);
    PlayFrameDirect(a.entry, a.aircraft.host, a.aircraft.object, a.record);
    null_host->set_mode(NULL_HOST_FORWARD);
    return CompareWithFloor(floor, null_host->counts());
}

// The plug-in's own code against the null host.
void BM_AdvanceNullHost(benchmark::State &state, const char *deliverable) {
    std::string error;
    const FloorFrame *floor = FloorOf(deliverable);
    const NullHostLibrary *null_host = SharedNullHost(&error);
    NullHostAircraft a;
    if (!floor) error = NoFloorMessage();
    if (error.empty() && LoadNullHostAircraft(deliverable, null_host, &a, &error))
        error = CheckNullHostFrame(null_host, a, *floor);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        ReleaseNullHostAircraft(null_host, &a);
        return;
    }
    BestTime best;
    for (auto _ : state) {
        PrepareNullHostFrame(null_host, a);
        const Clock::time_point t0 = Clock::now();
        TimedFrameDirect(a.entry, a.aircraft, a.record);
        const Clock::time_point t1 = Clock::now();
        best.Take(state, t0, t1);
    }
    null_host->set_mode(NULL_HOST_FORWARD);
    if (krta_error_count(a.aircraft.host))
        state.SkipWithError(HostErrorText(a.aircraft.host).c_str());
    best.Report(state);
    SetRecordingCounters(state, *floor);
    ReleaseNullHostAircraft(null_host, &a);
}

// What a floor benchmark makes again.
enum FloorParts {
    FLOOR_HOST_CALLS = 1,  // the host calls against the null host
    FLOOR_MATH = 2         // the evaluations
};

void BM_Floor(benchmark::State &state, const char *deliverable, int32_t parts) {
    std::string error;
    const FloorFrame *floor = FloorOf(deliverable);
    const NullHostLibrary *null_host = SharedNullHost(&error);
    if (!floor || !null_host) {
        state.SkipWithError(floor ? error.c_str() : NoFloorMessage().c_str());
        return;
    }
    null_host->set_mode(NULL_HOST_NULL);
    FloorScratch scratch = {};
    float sum = 0.0f;
    BestTime best;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        sum += TimedFloor(*floor, *null_host->functions, parts & FLOOR_HOST_CALLS,
                          parts & FLOOR_MATH, &scratch);
        const Clock::time_point t1 = Clock::now();
        best.Take(state, t0, t1);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(scratch);
    null_host->set_mode(NULL_HOST_FORWARD);
    best.Report(state);
    SetRecordingCounters(state, *floor);
}

// Entry point of the replaying object: param1 is the address of the floor frame to replay
// against the stand-in host (on the host that calls it).
uint32_t KRTA_CALL ReplayEntry(uint32_t host, uint32_t, tagKRTAFILE *record) {
    const FloorFrame *floor = reinterpret_cast<const FloorFrame *>(record->param1);
    FloorScratch scratch = {};
    floor->replay_calls(kStandInHostFunctions, host, &scratch);
    return 0;
}

// The frame's host calls against the stand-in host, made from inside an entry-point call as a
// plug-in makes them, on a scene built as the floor's was (so that its handles are valid).
void BM_StandInShare(benchmark::State &state, const char *deliverable) {
    const FloorFrame *floor = FloorOf(deliverable);
    BenchAircraft a;
    std::string error;
    if (!floor) error = NoFloorMessage();
    else if (!floor->stand_in_replayable) error = "the frame cannot be replayed on the stand-in";
    if (error.empty() && LoadBenchAircraft(deliverable, deliverable, &a, &error) &&
        a.object != floor->object)
        error = "the aircraft's handle differs from the floor's";
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        ReleaseBenchAircraft(&a);
        return;
    }
    krta_set_logging(a.host, 0);
    StartBusySet(a.host, a.object, BUSY_WITH_PATH_RUN);
    const uint32_t replayer = krta_add_object(a.host, 0, L"bench_replayer", 0, 0, 0);
    krta_attach_entry(a.host, replayer, ReplayEntry);
    const intptr_t frame = reinterpret_cast<intptr_t>(floor);
    BestTime best;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        krta_send(a.host, replayer, 1, frame, 0, 0.0f, 0.0f);
        const Clock::time_point t1 = Clock::now();
        best.Take(state, t0, t1);
    }
    if (krta_error_count(a.host)) state.SkipWithError(HostErrorText(a.host).c_str());
    best.Report(state);
    SetRecordingCounters(state, *floor);
    ReleaseBenchAircraft(&a);
}

// Repetitions of each advance benchmark; the summary takes their median.
const int kRepetitions = 5;

// The cost of the timing itself.
void BM_Timer(benchmark::State &state) {
    BestTime best;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const Clock::time_point t1 = Clock::now();
        best.Take(state, t0, t1);
    }
    best.Report(state);
}

void Configure(benchmark::internal::Benchmark *b, bool short_run) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
    b->ReportAggregatesOnly(true);
    if (short_run) b->MinTime(kMinTime);
}

}  // namespace

void RegisterAdvanceBenchmarks() {
    Configure(benchmark::RegisterBenchmark("advance_timer", BM_Timer), false);
    for (const char *d : kBenchDeliverables) {
        const std::string name(d);
        Configure(benchmark::RegisterBenchmark(("advance/" + name).c_str(), BM_Advance, d), true);
        Configure(benchmark::RegisterBenchmark(("advance_null_host/" + name).c_str(),
                                               BM_AdvanceNullHost, d),
                  true);
        Configure(benchmark::RegisterBenchmark(("advance_floor/" + name).c_str(), BM_Floor, d,
                                               FLOOR_HOST_CALLS | FLOOR_MATH),
                  false);
        Configure(benchmark::RegisterBenchmark(("advance_floor_host_calls/" + name).c_str(),
                                               BM_Floor, d, FLOOR_HOST_CALLS),
                  false);
        Configure(benchmark::RegisterBenchmark(("advance_floor_math/" + name).c_str(), BM_Floor,
                                               d, FLOOR_MATH),
                  false);
        Configure(benchmark::RegisterBenchmark(("advance_stand_in_host_share/" + name).c_str(),
                                               BM_StandInShare, d),
                  false);
    }
}
