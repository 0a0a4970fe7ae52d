// A busy aircraft for the benchmarks: a plug-in on the built-in schematic aircraft with every
// timed slot running, restarted as often as needed so that a measured stretch of frames never
// sees a run end.
#ifndef KRTA_BENCH_BUSY_AIRCRAFT_H
#define KRTA_BENCH_BUSY_AIRCRAFT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/stand_in.h"

// Clock step of one frame, ms (60 Hz rounded down to whole milliseconds).
enum { BENCH_FRAME_MS = 16 };
// Frames one start of the busy set is measured for. The shortest run of the set (spoilers,
// reversers, landing and front lights: 1000 ms) outlasts this many frames of BENCH_FRAME_MS.
enum { BENCH_FRAMES_PER_START = 50 };
// The frame after a start that the advance benchmarks time and its floor repeats (0 is the
// first): well inside the runs, with every ramp under way.
enum { BENCH_MEASURED_FRAME = 25 };

// Which commands of the busy set an aircraft gets.
enum BusyKind {
    BUSY_WITH_PATH_RUN = 1,  // every timed slot, the ground path run included
    BUSY_NO_PATH_RUN = 2     // without the path run: its record is one per loaded module, so in
                             // a scene of many aircraft only one of them could hold it
};

// Path of a built plug-in file (e.g. "pellan", "pellan_counted") beside the running program.
std::string BenchPluginPath(const char *file_stem);
// Deliverable names the benchmarks run: "pellan" and "durro".
extern const char *const kBenchDeliverables[2];

// CPU time this thread has used, s. The scene and simulator benchmarks time with it rather than
// with the wall clock: on a machine busy with other work the wall clock also counts the time
// the thread waited for a processor.
double ThreadSeconds();

// A plug-in loaded onto the built-in schematic aircraft, alone in a stand-in host of its own.
struct BenchAircraft {
    uint32_t host = 0;
    uint32_t object = 0;
};
// Makes the host and the deliverable's aircraft, loads the plug-in file file_stem (beside the
// program) and sends CMD_INIT. Returns false with a message when any of it fails.
bool LoadBenchAircraft(const char *deliverable, const char *file_stem, BenchAircraft *out,
                       std::string *error);
// Sends CMD_TERMINATE and destroys the host.
void ReleaseBenchAircraft(BenchAircraft *aircraft);

// Stops every run at once and brings the aircraft to rest, then sends the busy set of commands
// (see busy_aircraft.cpp for the set and why each is there). The frames that follow each start
// must be at most BENCH_FRAMES_PER_START.
void StartBusySet(uint32_t host, uint32_t object, int32_t kind);
// Slot numbers that have a tick (timed slots) but are not running now; empty when all run.
std::vector<uint32_t> IdleTimedSlots(uint32_t host, uint32_t object);
// Timed slots whose run would end within frames more frames (running and not looping, with
// less than frames * BENCH_FRAME_MS left); empty when every run outlasts them.
std::vector<uint32_t> EndingTimedSlots(uint32_t host, uint32_t object, int32_t frames);
// The host's error texts, joined by "; " (empty when none).
std::string HostErrorText(uint32_t host);

// One frame as the host plays it: CMD_ADVANCE by BENCH_FRAME_MS, then CMD_LIGHTING.
inline void PlayFrame(uint32_t host, uint32_t object) {
    krta_send(host, object, CMD_ADVANCE, BENCH_FRAME_MS, 0, 0.0f, 0.0f);
    krta_send(host, object, CMD_LIGHTING, 0, 0, 0.0f, 0.0f);
}

// The same frame with the host's part done here: the record filled and the entry point called
// directly, as a host with nothing else to do would (used with the null host).
inline void PlayFrameDirect(KrtaEntryFn entry, uint32_t host, uint32_t object,
                            tagKRTAFILE *record) {
    record->command = CMD_ADVANCE;
    record->param1 = BENCH_FRAME_MS;
    record->param2 = 0;
    record->param3 = record->param4 = 0.0f;
    entry(host, object, record);
    record->command = CMD_LIGHTING;
    record->param1 = 0;
    entry(host, object, record);
}

#endif  // KRTA_BENCH_BUSY_AIRCRAFT_H
