// Shared pieces of the movement tests: reading the call log, plane geometry of what the plug-in
// placed, and tug stand-ins that record what they are sent.
#ifndef KRTA_TESTS_MOVEMENT_SUPPORT_H
#define KRTA_TESTS_MOVEMENT_SUPPORT_H

#include <math.h>
#include <string.h>

#include <vector>

#include "host/peers/peers.h"
#include "tests/support/aircraft_fixture.h"

// Wheelbase of the deliverable's path vehicle, m.
inline float Wheelbase(bool pellan) { return pellan ? 24.12f : 23.0f; }

// The calls of one host function among calls, in order; handle 0 takes every handle.
inline std::vector<KrtaCall> CallsOf(const std::vector<KrtaCall> &calls, int32_t function,
                                     uint32_t handle = 0) {
    std::vector<KrtaCall> out;
    for (const KrtaCall &c : calls)
        if (c.function == function && (handle == 0 || c.handle == handle)) out.push_back(c);
    return out;
}

// Commands sent to objects through the host (record fetches left out), in order.
inline std::vector<KrtaCall> CommandsSent(const std::vector<KrtaCall> &calls) {
    std::vector<KrtaCall> out;
    for (const KrtaCall &c : calls)
        if (c.function == KRTA_FN_MOVE_ACTION && c.code != CMD_GET_RECORD) out.push_back(c);
    return out;
}

// Moves of layer that carried a translation, in order.
inline std::vector<KrtaCall> PlacementsOf(const std::vector<KrtaCall> &calls, uint32_t layer) {
    std::vector<KrtaCall> out;
    for (const KrtaCall &c : calls)
        if (c.function == KRTA_FN_MOVE_LAYER && c.handle == layer && c.has_a) out.push_back(c);
    return out;
}

const double kPiDouble = 3.14159265358979323846;

// A point or direction in the ground plane, in double for the checks.
struct Flat {
    double x;
    double z;
};

inline double Distance(Flat a, Flat b) { return hypot(a.x - b.x, a.z - b.z); }
inline Flat Ahead(Flat from, double heading_deg, double length) {
    const double rad = heading_deg * kPiDouble / 180.0;
    return {from.x + length * sin(rad), from.z + length * cos(rad)};
}
// Heading of the direction from a to b, deg in [0, 360).
inline double HeadingFrom(Flat a, Flat b) {
    double h = atan2(b.x - a.x, b.z - a.z) * 180.0 / kPiDouble;
    return h < 0 ? h + 360.0 : h;
}
// a - b brought into [-180, 180), deg.
inline double AngleBetween(double a, double b) {
    double d = fmod(a - b, 360.0);
    if (d < -180.0) d += 360.0;
    if (d >= 180.0) d -= 360.0;
    return d;
}

// Headings come from the arc cosine of a single-precision dot product, which resolves about
// 0.02 degrees near straight along z: the tolerance of a heading check, deg.
const double kHeadingTolerance = 0.05;

// Where a layer stands in the plane and which way it travels (heading = yaw + 180).
struct Placement {
    Flat point;
    double heading_deg;
    double yaw_deg;
};

inline Placement PlacementOf(const KrtaLayerState &s) {
    return {{s.translation[0], s.translation[2]}, double(s.rotation[1]) + 180.0, s.rotation[1]};
}

inline KrtaLayerState LayerState(uint32_t host, uint32_t layer) {
    KrtaLayerState s = {};
    krta_layer_state(host, layer, &s);
    return s;
}

// What a tug stand-in was sent with one command 40: the record as it arrived and the step.
struct TugStep {
    PathState received;
    intptr_t step_ms;
};

// Every command 40 a test tug received, in order.
inline std::vector<TugStep> &TugSteps() {
    static std::vector<TugStep> steps;
    return steps;
}

inline void NoteTugStep(const tagKRTAFILE *record) {
    if (record->command != PEER_CMD_TUG_STEP || !record->param1) return;
    TugStep step;
    memcpy(&step.received, reinterpret_cast<const void *>(record->param1), sizeof(PathState));
    step.step_ms = record->param2;
    TugSteps().push_back(step);
}

// The stand-in tug, recording what it is sent.
inline uint32_t KRTA_CALL RecordingTug(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    NoteTugStep(record);
    return tug_entry(host, object, record);
}

// A tug that records what it is sent and never reports progress.
inline uint32_t KRTA_CALL StuckTug(uint32_t, uint32_t, tagKRTAFILE *record) {
    NoteTugStep(record);
    return 0;
}

#endif  // KRTA_TESTS_MOVEMENT_SUPPORT_H
