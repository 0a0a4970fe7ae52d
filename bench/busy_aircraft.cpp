// The busy set of commands and the checks that every timed slot runs.
#include "bench/busy_aircraft.h"

#include <string.h>
#include <time.h>
#include <unistd.h>

#include "core/action_table.h"
#include "sim/scene/default_scene.h"

const char *const kBenchDeliverables[2] = {"pellan", "durro"};

std::string BenchPluginPath(const char *file_stem) {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    const char *cut = strrchr(path, '/');
    const std::string folder = cut ? std::string(path, size_t(cut + 1 - path)) : std::string();
    return folder + file_stem + ".so";
}

double ThreadSeconds() {
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool LoadBenchAircraft(const char *deliverable, const char *file_stem, BenchAircraft *out,
                       std::string *error) {
    out->host = krta_host_create();
    out->object = out->host ? AddDefaultAircraft(out->host, deliverable) : 0;
    if (!out->object) {
        *error = std::string("cannot build the scene for ") + deliverable;
        return false;
    }
    const std::string path = BenchPluginPath(file_stem);
    if (krta_load_plugin(out->host, out->object, path.c_str()) != 1 ||
        krta_send(out->host, out->object, CMD_INIT, 0, 0, 0.0f, 0.0f) != 1) {
        *error = "cannot load and initialise " + path + ": " + HostErrorText(out->host);
        return false;
    }
    return true;
}

void ReleaseBenchAircraft(BenchAircraft *aircraft) {
    if (!aircraft->host) return;
    if (aircraft->object) krta_send(aircraft->host, aircraft->object, CMD_TERMINATE, 0, 0, 0, 0);
    krta_host_destroy(aircraft->host);
    aircraft->host = aircraft->object = 0;
}

namespace {

// One command of the busy set. p2_is_object: param2 carries the aircraft's own handle.
struct BusyCommand {
    int32_t code;
    int32_t p1;
    int32_t p2;
    float p3;
    float p4;
    int32_t p2_is_object;
    int32_t kinds;  // BusyKind mask the command belongs to
};

const int32_t kAll = BUSY_WITH_PATH_RUN | BUSY_NO_PATH_RUN;

// The busy set, in the order it is sent. Every slot with a tick is left running for at least
// BENCH_FRAMES_PER_START frames:
//   42 landing run from 100 km out: its approach lasts about 30 min of clock time (the run first
//      commands sequences 8, 9 and 10 and finishes every run at once, so it goes first)
//   41 ground path run at 36 km/h, self-steered: 441 m of path, about 44 s
//    6 take-off rotation (3 s), 8 clean configuration (10 s), 10 landing configuration (12 s),
//   12 nose lowering (3 s), 13 spoilers and reversers (5 s): the timed sequences; their ticks
//      command the body pitch (slot 20) every frame
//   23 flaps 0 -> 100 at their full travel time (10 commands them to 100 from the 0 that 8
//      left); 24 slats sent to 0 and then to 100, for their full travel too (after 8 and 10
//      alone their run would end within the measured frames)
//   27 gear: 10 extends it from the retraction 8 began (12 s)
//   21 spoilers and 22 reversers out (1 s each), 33 landing lights to 100 (1 s), 34 both front
//      light channels on (1 s), 37 door open (6 s / 5 s)
//   26 tyres rolling freely, 28 both fans to 50 % (a 10 s ramp, then turning without end),
//   30 beacons on, 36 strobes on: looping runs. With the path run, its first step rolls the
//      tyres itself and stops their free rolling: slot 26 is then the one timed slot idle.
//   31 wing lights on (the strobe flash lights the scene only with them) and 19 illumination on,
//      so that CMD_LIGHTING places the host light
const BusyCommand kBusySet[] = {
    {42, 1, 0, 100000.0f, 0.0f, 1, kAll},
    {41, 1, 36, 0.0f, 0.0f, 0, BUSY_WITH_PATH_RUN},
    {6, 0, 0, 0.0f, 0.0f, 0, kAll},
    {8, 1, 0, 0.0f, 2.0f, 0, kAll},
    {10, 1, 0, 0.0f, 20.0f, 0, kAll},
    {24, 0, 0, 0.0f, 0.0f, 0, kAll},
    {24, 100, 0, 0.0f, 0.0f, 0, kAll},
    {12, 1, 0, 0.0f, 0.0f, 0, kAll},
    {13, 0, 0, 0.0f, 0.0f, 0, kAll},
    {21, 1, 0, 0.0f, 0.0f, 0, kAll},
    {22, 1, 0, 0.0f, 0.0f, 0, kAll},
    {26, 1, 0, 0.0f, 0.0f, 0, kAll},
    {28, 50, 1, 0.0f, 0.0f, 0, kAll},
    {30, 1, 0, 0.0f, 0.0f, 0, kAll},
    {31, 1, 0, 0.0f, 0.0f, 0, kAll},
    {33, 100, 0, 0.0f, 0.0f, 0, kAll},
    {34, 1, 1, 0.0f, 0.0f, 0, kAll},
    {36, 1, 0, 0.0f, 0.0f, 0, kAll},
    {37, 1, 0, 0.0f, 0.0f, 0, kAll},
    {19, 1, 1, 0.0f, 0.0f, 0, kAll},
};

const ActionTable *TableOf(uint32_t host, uint32_t object) {
    const tagKRTAFILE *record = krta_record(host, object);
    return record ? record->actions : nullptr;
}

}  // namespace

void StartBusySet(uint32_t host, uint32_t object, int32_t kind) {
    krta_send(host, object, CMD_ADVANCE, -1, 0, 0.0f, 0.0f);
    krta_send(host, object, 0, 0, 0, 0.0f, 0.0f);
    krta_send(host, object, CMD_ADVANCE, -1, 0, 0.0f, 0.0f);
    for (const BusyCommand &c : kBusySet) {
        if (!(c.kinds & kind)) continue;
        const intptr_t p2 = c.p2_is_object ? intptr_t(object) : intptr_t(c.p2);
        krta_send(host, object, c.code, c.p1, p2, c.p3, c.p4);
    }
}

std::vector<uint32_t> IdleTimedSlots(uint32_t host, uint32_t object) {
    std::vector<uint32_t> idle;
    const ActionTable *table = TableOf(host, object);
    for (uint32_t i = 0; table && i < table->count; ++i) {
        const ActionSlot *slot = FindSlot(table, i);
        if (slot && slot->span && slot->tick_op && !slot->running) idle.push_back(i);
    }
    return idle;
}

std::vector<uint32_t> EndingTimedSlots(uint32_t host, uint32_t object, int32_t frames) {
    std::vector<uint32_t> ending;
    const ActionTable *table = TableOf(host, object);
    for (uint32_t i = 0; table && i < table->count; ++i) {
        const ActionSlot *slot = FindSlot(table, i);
        if (!slot || !slot->span || !slot->tick_op || !slot->running || slot->looping) continue;
        const int64_t left = int64_t(slot->duration_ms) - slot->elapsed_ms;
        if (left <= int64_t(frames) * BENCH_FRAME_MS) ending.push_back(i);
    }
    return ending;
}

std::string HostErrorText(uint32_t host) {
    std::string text;
    const uint32_t n = krta_error_count(host);
    for (uint32_t i = 0; i < n; ++i) {
        if (i) text += "; ";
        text += krta_error_text(host, i);
    }
    return text;
}
