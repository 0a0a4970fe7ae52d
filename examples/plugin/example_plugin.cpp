// An example plug-in of the krta host: it lowers and raises the nose strut ("nosegear") of the
// aircraft it is loaded for, a quarter turn about x in two seconds of clock time, on command 27
// (param1 nonzero lowers, zero raises). Each aircraft keeps its own state in a block of host
// memory that the object's record points at, so one loaded module serves any number of
// aircraft; the only allocation is at CMD_INIT and CMD_TERMINATE gives it back.
#include <stdint.h>

#include "core/host_api.h"

namespace {

const int32_t kTravelMs = 2000;        // one lowering or raising, ms of clock time
const float kLoweredDegrees = 90.0f;   // the strut's turn about x when lowered, degrees

// What one aircraft keeps between calls.
struct StrutState {
    uint32_t strut;        // the layer's handle; 0 when the model lacks it
    float from_degrees;    // where the running move started
    float to_degrees;      // where it ends
    int32_t elapsed_ms;    // clock time into the move
    int32_t running;       // 1 while the move has time to go
};

StrutState *StateOf(tagKRTAFILE *record) { return reinterpret_cast<StrutState *>(record->actions); }

// Places the strut where the move stands after elapsed_ms.
void PlaceStrut(uint32_t host, const StrutState *s) {
    const float t = float(s->elapsed_ms) / float(kTravelMs);
    const float rotation[4] = {s->from_degrees + (s->to_degrees - s->from_degrees) * t, 0.0f, 0.0f, 0.0f};
    if (s->strut) KRTAL_MoveLayer(host, s->strut, nullptr, rotation, 0, 0, 0);
}

// CMD_INIT: the state block, the layer looked up once; 1, or 0 when host memory ran out.
uint32_t Start(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    StrutState *s = static_cast<StrutState *>(KRTA_AllocMemory(host, sizeof(StrutState)));
    if (!s) return 0;
    s->strut = KRTAL_SearchLayer(host, object, L"nosegear");
    record->actions = reinterpret_cast<ActionTable *>(s);
    return 1;
}

// CMD_TERMINATE: the state block given back; 1.
uint32_t Stop(uint32_t host, tagKRTAFILE *record) {
    if (StateOf(record)) KRTA_FreeMemory(host, StateOf(record));
    record->actions = nullptr;
    return 1;
}

// Command 27: a new move from where the strut stands; answers the move's length in ms.
uint32_t Command(uint32_t host, StrutState *s, int32_t lower) {
    const float t = s->running ? float(s->elapsed_ms) / float(kTravelMs) : 1.0f;
    s->from_degrees = s->from_degrees + (s->to_degrees - s->from_degrees) * t;
    s->to_degrees = lower ? kLoweredDegrees : 0.0f;
    s->elapsed_ms = 0;
    s->running = 1;
    PlaceStrut(host, s);
    return uint32_t(kTravelMs);
}

// CMD_ADVANCE: the move on by step_ms (-1: to its end at once).
void Advance(uint32_t host, StrutState *s, int32_t step_ms) {
    if (!s->running) return;
    if (step_ms < 0 || step_ms >= kTravelMs - s->elapsed_ms) s->elapsed_ms = kTravelMs;
    else s->elapsed_ms += step_ms;
    PlaceStrut(host, s);
    if (s->elapsed_ms == kTravelMs) s->running = 0;
}

}  // namespace

extern "C" KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object,
                                                              tagKRTAFILE *record) {
    switch (record->command) {
    case CMD_INIT: return Start(host, object, record);
    case CMD_TERMINATE: return Stop(host, record);
    default: break;
    }
    StrutState *s = StateOf(record);
    if (!s) return 0;  // CMD_INIT found no memory: nothing to move
    switch (record->command) {
    case CMD_ADVANCE: Advance(host, s, int32_t(record->param1)); return 0;
    case CMD_REMAINING:
        return record->param1 == SLOT_GEAR && s->running ? uint32_t(kTravelMs - s->elapsed_ms) : 0u;
    case SLOT_GEAR: return Command(host, s, int32_t(record->param1) != 0);
    default: return 0;
    }
}
