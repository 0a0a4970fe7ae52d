// From 1 to 10,000 busy aircraft in one scene: every aircraft an object of the built-in
// schematic aircraft with the same loaded plug-in attached, all in one stand-in host with
// logging off. One iteration starts the busy set on every aircraft (untimed), then plays
// BENCH_FRAMES_PER_START frames of every aircraft (timed, in the thread's CPU time); a frame
// plays every aircraft in turn.
//
//   scene/D/aircraft:N            the deliverable in the stand-in host
//   scene_null_host/D/aircraft:N  the deliverable's object code bound to the null host, the
//                                 entry points called directly (the plug-in's own share)
//
// The busy set is the one of the advance benchmarks without the ground path run, whose record
// is one per loaded module: in a scene of many aircraft only one of them could hold it.
//
// Counters: aircraft_ns, the mean time of one aircraft's frame; best_aircraft_ns, the same in the
// fastest stretch (the least disturbed by whatever else the machine runs); frame_ms, the time
// of one frame of the whole scene; host_bytes_per_aircraft and host_blocks_per_aircraft, the
// host memory in use per aircraft after CMD_INIT (krta_memory_stats). Each runs kRepetitions
// times; the summary takes the median of each counter.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/busy_aircraft.h"
#include "bench/null_host.h"
#include "sim/scene/default_scene.h"

namespace {

const int kRepetitions = 3;

// A scene of many aircraft served by one loaded plug-in.
struct BusyScene {
    uint32_t host = 0;
    std::vector<uint32_t> aircraft;
    std::vector<tagKRTAFILE *> records;   // by aircraft, for direct entry calls
    void *module = nullptr;               // our own reference to the loaded plug-in
    KrtaEntryFn entry = nullptr;
    const NullHostLibrary *null_host = nullptr;  // set: the copy bound to the null host
    KrtaMemoryStats after_init = {};
    std::string error;
};

// Opens the plug-in: the deliverable itself (loaded by the host onto the first aircraft), or
// its copy bound to the null host.
bool OpenPlugin(const char *deliverable, BusyScene *s) {
    if (s->null_host) {
        s->entry = OpenNullHostPlugin(deliverable, &s->module, &s->error);
        return s->entry != nullptr;
    }
    const std::string path = BenchPluginPath(deliverable);
    if (krta_load_plugin(s->host, s->aircraft[0], path.c_str()) != 1) {
        s->error = "cannot load " + path;
        return false;
    }
    s->module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    s->entry = s->module ? reinterpret_cast<KrtaEntryFn>(dlsym(s->module, "KRTAACTIONINTERFACE"))
                         : nullptr;
    if (!s->entry) s->error = "no entry point in " + path;
    return s->entry != nullptr;
}

// Builds count aircraft, attaches the plug-in's entry point to every one and initialises them.
bool BuildScene(const char *deliverable, int64_t count, BusyScene *s) {
    if (s->null_host) s->null_host->set_mode(NULL_HOST_FORWARD);
    s->host = krta_host_create();
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t object = AddDefaultAircraft(s->host, deliverable);
        if (!object) {
            s->error = "cannot build the scene";
            return false;
        }
        s->aircraft.push_back(object);
    }
    if (!OpenPlugin(deliverable, s)) return false;
    for (uint32_t object : s->aircraft) {
        krta_attach_entry(s->host, object, s->entry);
        s->records.push_back(krta_record(s->host, object));
        if (s->null_host) s->null_host->set_record(object, s->records.back());
    }
    krta_set_logging(s->host, 0);
    KrtaMemoryStats before = {};
    krta_memory_stats(s->host, &before);
    for (uint32_t object : s->aircraft) krta_send(s->host, object, CMD_INIT, 0, 0, 0.0f, 0.0f);
    krta_memory_stats(s->host, &s->after_init);
    s->after_init.bytes_in_use -= before.bytes_in_use;
    s->after_init.blocks_in_use -= before.blocks_in_use;
    return true;
}

void ReleaseScene(BusyScene *s) {
    if (s->null_host) s->null_host->set_mode(NULL_HOST_FORWARD);
    for (uint32_t object : s->aircraft) {
        krta_send(s->host, object, CMD_TERMINATE, 0, 0, 0, 0);
        if (s->null_host) s->null_host->set_record(object, nullptr);
    }
    if (s->host) krta_host_destroy(s->host);
    if (s->module) dlclose(s->module);
}

// One frame of every aircraft: through the stand-in host, or with the entry points called
// directly against the null host.
void PlaySceneFrame(const BusyScene &s) {
    if (s.null_host) {
        for (size_t i = 0; i < s.aircraft.size(); ++i)
            PlayFrameDirect(s.entry, s.host, s.aircraft[i], s.records[i]);
    } else {
        for (uint32_t object : s.aircraft) PlayFrame(s.host, object);
    }
}

void BM_Scene(benchmark::State &state, const char *deliverable, bool null_host) {
    BusyScene s;
    if (null_host) s.null_host = SharedNullHost(&s.error);
    if ((null_host && !s.null_host) || !BuildScene(deliverable, state.range(0), &s)) {
        state.SkipWithError(s.error.c_str());
        ReleaseScene(&s);
        return;
    }
    double seconds = 0.0, best = 1e30;
    int64_t stretches = 0;
    for (auto _ : state) {
        if (s.null_host) s.null_host->set_mode(NULL_HOST_FORWARD);
        for (uint32_t object : s.aircraft) StartBusySet(s.host, object, BUSY_NO_PATH_RUN);
        if (s.null_host) s.null_host->set_mode(NULL_HOST_NULL);
        const double t0 = ThreadSeconds();
        for (int32_t f = 0; f < BENCH_FRAMES_PER_START; ++f) PlaySceneFrame(s);
        const double t = ThreadSeconds() - t0;
        state.SetIterationTime(t);
        seconds += t;
        if (t < best) best = t;
        ++stretches;
    }
    if (s.null_host) s.null_host->set_mode(NULL_HOST_FORWARD);
    if (krta_error_count(s.host)) state.SkipWithError(HostErrorText(s.host).c_str());
    const double n = double(s.aircraft.size());
    const double frames = double(stretches) * BENCH_FRAMES_PER_START;
    state.counters["aircraft"] = n;
    state.counters["aircraft_ns"] = frames > 0 ? seconds * 1e9 / (frames * n) : 0.0;
    state.counters["best_aircraft_ns"] =
        stretches > 0 ? best * 1e9 / (double(BENCH_FRAMES_PER_START) * n) : 0.0;
    state.counters["frame_ms"] = frames > 0 ? seconds * 1e3 / frames : 0.0;
    state.counters["host_bytes_per_aircraft"] = double(s.after_init.bytes_in_use) / n;
    state.counters["host_blocks_per_aircraft"] = double(s.after_init.blocks_in_use) / n;
    ReleaseScene(&s);
}

}  // namespace

void RegisterSceneBenchmarks() {
    for (int null_host = 0; null_host < 2; ++null_host) {
        for (const char *d : kBenchDeliverables) {
            const std::string name =
                std::string(null_host ? "scene_null_host/" : "scene/") + d;
            benchmark::RegisterBenchmark(name.c_str(), BM_Scene, d, null_host != 0)
                ->ArgName("aircraft")
                ->Arg(1)
                ->Arg(10)
                ->Arg(100)
                ->Arg(1000)
                ->Arg(10000)
                ->UseManualTime()
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}
