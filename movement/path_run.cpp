// The ground path run (slot 41): the aircraft drives a fixed path of four straight segments,
// steering itself or pulled by the scene's tug "atl" through its tow bar "tbr_L".
//
// The run's PathState is one record of this loaded module, shared by every object the module
// serves: a run started on one object takes it over, and the run of the object it was taken
// from ends at that object's next tick (so each record is stepped once per advance, by its
// owner, at the owner's speed). The path is the same for every aircraft.
#include <string.h>

#include "movement/movement.h"

namespace {

// A point of the path in the ground plane, m.
struct Waypoint {
    float x;
    float z;
};

// Index 0 is where the rear reference point starts; 1 to 4 are the targets in order.
const Waypoint kPathWaypoints[] = {
    {100.0f, 100.0f},
    {0.0f, 100.0f},
    {0.0f, 0.0f},
    {-100.0f, -100.0f},
    {-200.0f, -100.0f},
};
enum {
    PATH_FIRST_TARGET = 1,
    PATH_WAYPOINT_COUNT = sizeof kPathWaypoints / sizeof kPathWaypoints[0]
};

// Heading at the start, of the aircraft and of the tug, deg (facing -x, toward waypoint 1).
const float kPathStartHeading = 270.0f;
// From the tug's reference point back to its hook, m.
const float kHookOffset = 3.5f;
// Tow-bar length, hook to far end, m.
const float kBarLength = 3.5f;

const wchar_t kTugName[] = L"atl";
const wchar_t kTugBodyName[] = L"atl_all";
const wchar_t kTowBarName[] = L"tbr_L";

// The run's record, shared by every object of this module.
PathState module_path_state;

// Sets the record's target to waypoint index.
void AimAt(PathState *state, uint32_t index) {
    const Waypoint &w = kPathWaypoints[index];
    KRTA_Set3D(state->target, w.x, 0.0f, w.z, 0.0f);
}

// The record at the start of the path: the aircraft at waypoint 0 facing waypoint 1.
void PlaceAtStart(PathState *state, uint32_t object, uint32_t speed_kmh) {
    memset(state, 0, sizeof *state);
    state->vehicle_layer = object;
    state->speed = float(speed_kmh) * 1000.0f / 3600.0f;
    const Waypoint &start = kPathWaypoints[0];
    KRTA_Set3D(state->position, start.x, 0.0f, start.z, 0.0f);
    KRTA_Set3D(state->rotation, 0.0f, kPathStartHeading, 0.0f, 0.0f);
    AimAt(state, PATH_FIRST_TARGET);
}

// Finds the tug and hitches it: the tug's reference point bar length plus hook offset ahead of
// the nose gear along the start heading, the bar's far end on the nose gear. Leaves towing_tug
// 0 (a self-steered run) when the scene has no tug.
void HitchTug(uint32_t host, uint32_t object, PathState *state) {
    KRTAL_MoveAction(host, object, SLOT_PATH_STEP, reinterpret_cast<intptr_t>(state), 0, 0.0f,
                     0.0f);
    const uint32_t root = KRTAL_SearchLayer(host, 0, nullptr);
    const uint32_t tug = KRTAL_SearchLayer(host, root, kTugName);
    state->towing_tug = tug;
    if (!tug) return;
    state->tug_object = tug;
    state->tug_body = KRTAL_SearchLayer(host, tug, kTugBodyName);
    state->bar_layer = KRTAL_SearchLayer(host, tug, kTowBarName);
    state->hook_offset = kHookOffset;
    state->bar_length = kBarLength;
    const float *front = state->front_point;
    KRTA_Set3D(state->tug_position, front[0] - kBarLength - kHookOffset, front[1], front[2],
               0.0f);
    KRTA_Set3D(state->tug_rotation, 0.0f, kPathStartHeading, 0.0f, 0.0f);
    KRTA_Copy3D(state->bar_end, state->front_point);
}

}  // namespace

int32_t PathRunStart(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                     intptr_t param2, float, float param4) {
    if (int32_t(param1) == 0) {
        slot->running = 0;
        return -1;
    }
    slot->running = 1;
    slot->elapsed_ms = 0;
    PathState *state = &module_path_state;
    PlaceAtStart(state, object, uint32_t(param2));
    slot->prior_value = PATH_FIRST_TARGET;
    if (param4 != 0.0f) HitchTug(host, object, state);
    return -1;
}

void PathRunTick(uint32_t host, uint32_t object, ActionSlot *slot) {
    ActionSlot *step_slot = reinterpret_cast<ActionSlot *>(slot->value);
    PathState *state = &module_path_state;
    // Without a path step there is nothing to drive, and a record that a run started on another
    // object has taken over no longer serves this one: either way this object's run ends, and
    // the record is left to its owner.
    if (!step_slot || state->vehicle_layer != object) {
        slot->running = 0;
        return;
    }
    const intptr_t state_address = reinterpret_cast<intptr_t>(state);
    const intptr_t step_ms = slot->step_ms;
    int32_t moved = PathStep(host, object, step_slot, state_address, step_ms, 0.0f, 0.0f);
    while (moved == 0) {
        slot->prior_value = slot->prior_value + 1;
        if (slot->prior_value >= PATH_WAYPOINT_COUNT) {
            slot->running = 0;
            return;
        }
        AimAt(state, uint32_t(slot->prior_value));
        moved = PathStep(host, object, step_slot, state_address, step_ms, 0.0f, 0.0f);
    }
}
