// Landing gear extension and retraction (slot 27).
//
// One run plays a choreography keyed to progress P: 0 is the retracted gear, 1 the extended
// gear; retraction plays it backwards (the clock mirrors P). Layers: 0 nose strut, 1 to 4 nose
// doors, 5 and 6 shown while the gear is not retracted, 7 to the last the main gear of the
// aircraft's design. Angles in degrees, offsets in model units.
#include "core/geometry.h"
#include "core/maths.h"
#include "gear/gear.h"

enum {
    NOSE_STRUT = 0,
    NOSE_DOOR_FIRST = 1,
    NOSE_DOOR_COUNT = 4,
    GEAR_SHOWN_A = 5,
    GEAR_SHOWN_B = 6,
    MAIN_GEAR_FIRST = 7
};

// Angles of the shared nose gear at one progress.
struct NoseGearPose {
    int32_t strut_shown;     // 1 from P 0.1 up
    float strut_deg;         // strut angle about x
    float first_doors_deg;   // first door pair (layers 1, 2): opens and closes again
    float second_doors_deg;  // second door pair (layers 3, 4): opens and stays open
};

// Sine of a single-precision angle in radians, evaluated in double and rounded back.
static float Sine(float x) { return KrtaSin(x); }

// First door pair: opens over P 0.1-0.3, open to 0.7, closes over 0.7-0.9.
static float FirstNoseDoorAngle(float p) {
    if (p < 0.1f) return 0.0f;
    if (p < 0.3f) return 80.0f * (p - 0.1f) / 0.2f;
    if (p < 0.7f) return 80.0f;
    if (p < 0.9f) return 80.0f * (1.0f - (p - 0.7f) / 0.2f);
    return 0.0f;
}

// Second door pair in the middle phase at fraction d: grows to the open angle, then holds.
static float SecondNoseDoorAngle(const NoseGearPlan *plan, float d) {
    const float t = plan->second_doors_threshold;
    const float a = 1.0f - d > t ? (1.0f - d - t) / (1.0f - t) : 0.0f;
    return plan->second_doors_open_deg * (1.0f - a);
}

// Nose strut in the middle phase at fraction d: held until strut_swing_start, then swings down.
static float NoseStrutAngle(const NoseGearPlan *plan, float d) {
    const float f = d > plan->strut_swing_start
                        ? (d - plan->strut_swing_start) / plan->strut_swing_span
                        : 0.0f;
    return plan->strut_retracted_deg * (1.0f - f);
}

// The nose gear's pose at progress p: before, in and after the middle phase P 0.3-0.7.
static NoseGearPose PoseNoseGear(const NoseGearPlan *plan, float p) {
    NoseGearPose pose;
    pose.strut_shown = p >= 0.1f;
    pose.first_doors_deg = FirstNoseDoorAngle(p);
    if (p < 0.3f) {
        pose.second_doors_deg = 0.0f;
        pose.strut_deg = plan->strut_retracted_deg;
    } else if (p < 0.7f) {
        const float d = (p - 0.3f) / 0.4f;
        pose.second_doors_deg = SecondNoseDoorAngle(plan, d);
        pose.strut_deg = NoseStrutAngle(plan, d);
    } else {
        pose.second_doors_deg = plan->second_doors_open_deg;
        pose.strut_deg = 0.0f;
    }
    return pose;
}

// Places one layer; a null translation leaves the layer's offset as it is.
static void Place(uint32_t host, uint32_t layer, const float *translation, float rx, float ry,
                  float rz) {
    float rotation[4];
    KRTA_Set3D(rotation, rx, ry, rz, 0.0f);
    KRTAL_MoveLayer(host, layer, translation, rotation, 0, 0, 0);
}

// Places a layer with the translation (tx, ty, 0) and the rotation (rx, 0, rz).
static void PlaceOffset(uint32_t host, uint32_t layer, float tx, float ty, float rx, float rz) {
    float translation[4];
    KRTA_Set3D(translation, tx, ty, 0.0f, 0.0f);
    Place(host, layer, translation, rx, 0.0f, rz);
}

int32_t StartGear(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float,
                  float) {
    if (kGearPlan.sets_bogie_hang) slot->real_a = kGearPlan.bogie_hang_deg;
    slot->running = 1;
    slot->elapsed_ms = 0;
    slot->direction = int32_t(param1) != 0 ? 1 : -1;
    return 0;
}

void TickGear(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    const NoseGearPlan *nose = &kGearPlan.nose;
    const NoseGearPose pose = PoseNoseGear(nose, p);
    const float door_deg[NOSE_DOOR_COUNT] = {pose.first_doors_deg, pose.first_doors_deg,
                                             pose.second_doors_deg, pose.second_doors_deg};
    KRTAL_SwitchLayer(host, slot->layers[NOSE_STRUT], pose.strut_shown);
    Place(host, slot->layers[NOSE_STRUT], nullptr, pose.strut_deg, 0.0f, 0.0f);
    for (int i = 0; i < NOSE_DOOR_COUNT; ++i)
        Place(host, slot->layers[NOSE_DOOR_FIRST + i], nullptr, 0.0f, 0.0f,
              nose->door_signs[i] * door_deg[i]);
    const int32_t gear_shown = p != 0.0f;
    KRTAL_SwitchLayer(host, slot->layers[GEAR_SHOWN_A], gear_shown);
    KRTAL_SwitchLayer(host, slot->layers[GEAR_SHOWN_B], gear_shown);
    kGearPlan.move_main_gear(host, slot, p);
}

// --- Main gear with bogie beams ---------------------------------------------------------------

// Fraction g of the strut swing (0 before P 0.3, 1 from 0.7), its complement h = 1 - g, and the
// easing v = sin(pi/2 sin(pi/2 sin(pi/2 h))): 1 at h = 1, 0 at h = 0.
struct BogieGearPhase {
    float g;
    float h;
    float v;
    float main_doors_deg;  // M: opens over P 0-0.3, closes over 0.7-1
};

// Swing fraction, easing and main door angle at progress p; at the ends (g 0 or 1) the easing
// is exact without evaluating the sines.
static BogieGearPhase PhaseBogieGear(float p) {
    BogieGearPhase phase;
    if (p < 0.3f) {
        phase.g = 0.0f;
        phase.main_doors_deg = 90.0f * p / 0.3f;
    } else if (p < 0.7f) {
        phase.g = (p - 0.3f) / 0.4f;
        phase.main_doors_deg = 90.0f;
    } else if (p < 1.0f) {
        phase.g = 1.0f;
        phase.main_doors_deg = 90.0f * (1.0f - (p - 0.7f) / 0.3f);
    } else {
        phase.g = 1.0f;
        phase.main_doors_deg = 0.0f;
    }
    phase.h = 1.0f - phase.g;
    const float half_pi = KRTA_PI / 2.0f;
    if (phase.h == 1.0f || phase.h == 0.0f)
        phase.v = phase.h;
    else
        phase.v = Sine(half_pi * Sine(half_pi * Sine(half_pi * phase.h)));
    return phase;
}

void MoveBogieMainGear(uint32_t host, const ActionSlot *slot, float p) {
    const BogieGearPhase ph = PhaseBogieGear(p);
    const uint32_t *layer = slot->layers;
    const float m = ph.main_doors_deg;
    const float tilt = -3.0f * (1.0f - ph.v);
    Place(host, layer[7], nullptr, 0.0f, 0.0f, -m);
    Place(host, layer[8], nullptr, 0.0f, 0.0f, m);
    Place(host, layer[9], nullptr, 0.0f, 0.0f, 80.0f * ph.g);
    PlaceOffset(host, layer[10], 0.5f * ph.g, 0.0f, tilt, 80.0f * ph.g);
    PlaceOffset(host, layer[11], -0.5f * ph.g, 0.0f, tilt, -80.0f * ph.g);
    Place(host, layer[12], nullptr, 0.0f, 0.0f, -80.0f * ph.g);
    Place(host, layer[13], nullptr, 0.0f, 0.0f, -35.0f * ph.v);
    PlaceOffset(host, layer[14], -0.5f * ph.h, 0.1f * ph.h, 0.0f, -80.0f * ph.h);
    Place(host, layer[15], nullptr, 0.0f, 0.0f, 35.0f * ph.v);
    PlaceOffset(host, layer[16], 0.5f * ph.h, 0.1f * ph.h, 0.0f, 80.0f * ph.h);
    const float bogie_deg = ph.g * slot->real_a;
    Place(host, layer[17], nullptr, bogie_deg, 0.0f, 0.0f);
    Place(host, layer[18], nullptr, bogie_deg, 0.0f, 0.0f);
}

// --- Main gear in three phases ----------------------------------------------------------------

// Quantities of the three-phase main gear: opening (P < 0.2), swinging (0.2-0.8), closing.
struct ThreePhaseGearPose {
    float main_doors_deg;  // D: opens, closes again
    float wing_doors_deg;  // E: opens, stays open
    float strut_deg;       // K
    float strut_side;      // X: strut side offset
    float strut_drop;      // Y
    float shaft_deg;       // U
    float shaft_offset;    // W
    float link_deg;        // L
};

// The three-phase main gear's quantities at progress p (c held at 1 from P 1 on).
static ThreePhaseGearPose PoseThreePhaseGear(float p) {
    ThreePhaseGearPose q;
    if (p < 0.2f) {
        const float a = p / 0.2f;
        q = {80.0f * a, 80.0f * a, 0.0f, 0.57f * a, 0.0f, 80.0f, 0.5f, 25.0f};
    } else if (p < 0.8f) {
        const float b = (p - 0.2f) / 0.6f;
        const float link = 25.0f * Sine((1.0f - b) * KRTA_PI / 2.0f);
        q = {80.0f, 80.0f, 80.0f * b, 0.57f, 0.3f * b, 80.0f * (1.0f - b), 0.5f * (1.0f - b), link};
    } else {
        const float c = p < 1.0f ? (p - 0.8f) / 0.2f : 1.0f;
        q = {80.0f * (1.0f - c), 80.0f, 80.0f, 0.57f, 0.3f, 0.0f, 0.0f, 0.0f};
    }
    return q;
}

void MoveThreePhaseMainGear(uint32_t host, const ActionSlot *slot, float p) {
    const ThreePhaseGearPose q = PoseThreePhaseGear(p);
    const uint32_t *layer = slot->layers;
    Place(host, layer[7], nullptr, 0.0f, 0.0f, q.main_doors_deg);
    Place(host, layer[8], nullptr, 0.0f, 0.0f, -q.main_doors_deg);
    Place(host, layer[9], nullptr, 0.0f, 0.0f, -q.wing_doors_deg);
    PlaceOffset(host, layer[10], -q.strut_side, q.strut_drop, 0.0f, -q.strut_deg);
    Place(host, layer[11], nullptr, 0.0f, 0.0f, q.wing_doors_deg);
    PlaceOffset(host, layer[12], q.strut_side, q.strut_drop, 0.0f, q.strut_deg);
    PlaceOffset(host, layer[13], q.shaft_offset, 0.0f, 0.0f, q.shaft_deg);
    PlaceOffset(host, layer[14], -q.shaft_offset, 0.0f, 0.0f, -q.shaft_deg);
    Place(host, layer[15], nullptr, 0.0f, 0.0f, q.link_deg);
    Place(host, layer[16], nullptr, 0.0f, 0.0f, -q.link_deg);
}
