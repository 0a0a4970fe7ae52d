// From 1 to 10,000 busy aircraft in one scene: every aircraft an object of the built-in
// schematic aircraft with the same loaded plug-in attached, all in one stand-in host with
// logging off. One iteration starts the busy set on every aircraft (untimed), then plays
// BENCH_FRAMES_PER_START frames of every aircraft (timed).
//
// Counters: aircraft_ns, the mean time of one aircraft's frame; frame_ms, the time of one frame
// of the whole scene; host_bytes_per_aircraft and host_blocks_per_aircraft, the host memory in
// use per aircraft after CMD_INIT.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/busy_aircraft.h"
#include "sim/default_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scene of many aircraft served by one loaded plug-in.
struct BusyScene {
    uint32_t host = 0;
    std::vector<uint32_t> aircraft;
    void *module = nullptr;       // our own reference to the loaded plug-in
    KrtaMemoryStats after_init = {};
    std::string error;
};

// Builds count aircraft, loads the plug-in onto the first and attaches its entry point to the
// others, and initialises them all.
bool BuildScene(const char *deliverable, int64_t count, BusyScene *s) {
    s->host = krta_host_create();
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t object = AddDefaultAircraft(s->host, deliverable);
        if (!object) {
            s->error = "cannot build the scene";
            return false;
        }
        s->aircraft.push_back(object);
    }
    const std::string path = BenchPluginPath(deliverable);
    if (krta_load_plugin(s->host, s->aircraft[0], path.c_str()) != 1) {
        s->error = "cannot load " + path;
        return false;
    }
    s->module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    void *entry = s->module ? dlsym(s->module, "KRTAACTIONINTERFACE") : nullptr;
    if (!entry) {
        s->error = "no entry point in " + path;
        return false;
    }
    for (size_t i = 1; i < s->aircraft.size(); ++i)
        krta_attach_entry(s->host, s->aircraft[i], reinterpret_cast<KrtaEntryFn>(entry));
    krta_set_logging(s->host, 0);
    for (uint32_t object : s->aircraft) krta_send(s->host, object, CMD_INIT, 0, 0, 0.0f, 0.0f);
    krta_memory_stats(s->host, &s->after_init);
    return true;
}

void ReleaseScene(BusyScene *s) {
    for (uint32_t object : s->aircraft) krta_send(s->host, object, CMD_TERMINATE, 0, 0, 0, 0);
    if (s->host) krta_host_destroy(s->host);
    if (s->module) dlclose(s->module);
}

void BM_Scene(benchmark::State &state, const char *deliverable) {
    BusyScene s;
    if (!BuildScene(deliverable, state.range(0), &s)) {
        state.SkipWithError(s.error.c_str());
        ReleaseScene(&s);
        return;
    }
    double seconds = 0.0;
    int64_t stretches = 0;
    for (auto _ : state) {
        for (uint32_t object : s.aircraft) StartBusySet(s.host, object, BUSY_NO_PATH_RUN);
        const Clock::time_point t0 = Clock::now();
        for (int32_t f = 0; f < BENCH_FRAMES_PER_START; ++f)
            for (uint32_t object : s.aircraft) PlayFrame(s.host, object);
        const Clock::time_point t1 = Clock::now();
        const double t = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(t);
        seconds += t;
        ++stretches;
    }
    if (krta_error_count(s.host)) state.SkipWithError(HostErrorText(s.host).c_str());
    const double n = double(s.aircraft.size());
    const double frames = double(stretches) * BENCH_FRAMES_PER_START;
    state.counters["aircraft"] = n;
    state.counters["aircraft_ns"] = frames > 0 ? seconds * 1e9 / (frames * n) : 0.0;
    state.counters["frame_ms"] = frames > 0 ? seconds * 1e3 / frames : 0.0;
    state.counters["host_bytes_per_aircraft"] = double(s.after_init.bytes_in_use) / n;
    state.counters["host_blocks_per_aircraft"] = double(s.after_init.blocks_in_use) / n;
    ReleaseScene(&s);
}

}  // namespace

void RegisterSceneBenchmarks() {
    for (const char *d : kBenchDeliverables) {
        benchmark::RegisterBenchmark(("scene/" + std::string(d)).c_str(), BM_Scene, d)
            ->ArgName("aircraft")
            ->Arg(1)
            ->Arg(10)
            ->Arg(100)
            ->Arg(1000)
            ->Arg(10000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}
