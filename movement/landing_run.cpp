// The landing run (slot 42): a scripted final approach, flare, touchdown and roll-out along -z.
//
// Slot fields: value the option passed on to the sequences; prior_value the layer moved;
// work_a the last phase command sent (0, 10, 11, 12 or 13); work_b 1 once the touchdown notice
// has been dealt with; real_a r, the distance to the touchdown point in m (falling); real_b the
// speed in km/h; real_c the rocking phase in ms, 0 to 20000. The same for every aircraft.
#include <math.h>

#include "core/clock.h"
#include "core/maths.h"
#include "movement/movement.h"

namespace {

const float kStartSpeedKmh = 200.0f;
// Below this r the flare blends in and the flare command is sent every tick, m.
const float kFlareStart = 200.0f;
// From this r down the nose is lowered (once), m.
const float kNoseLoweringStart = -100.0f;
// Below this r the aircraft brakes and deploys spoilers and reversers (once), m.
const float kBrakingStart = -300.0f;
const float kBrakingKmhPerSecond = 10.0f;
// Glide slope: height = slope r - offset, m.
const float kGlideSlope = 0.15f;
const float kGlideOffset = 5.0f;
// Flare blend: blend (1 - r / flare start)^2 added below the flare start, m.
const float kFlareBlend = 5.0f;
// Rocking: period in ms, and 6 pi and 10 pi in single precision.
const float kRockPeriodMs = 20000.0f;
const float kRockSlowRad = 18.849556f;
const float kRockFastRad = 31.415928f;
const float kRockSlowDeg = 3.0f;
// Below this height the rocking fades with height, m.
const float kRockFadeHeight = 10.0f;
// Heading given in the touchdown notice, deg.
const float kRunHeading = 180.0f;

const wchar_t kSlipName[] = L"Slip";

// Sends code to the own object through the host with the run's option and height. The option
// goes on as the number the host reads, its low 32 bits taken as signed, whatever the width of
// the stored word.
void CommandOwn(uint32_t host, uint32_t object, const ActionSlot *slot, int32_t code,
                float height) {
    const int32_t option = int32_t(uint32_t(slot->value));
    KRTAL_MoveAction(host, object, code, intptr_t(option), 0, 0.0f, height);
}

// Finishes every run of the own object at once, through the host.
void FinishAtOnce(uint32_t host, uint32_t object) {
    KRTAL_MoveAction(host, object, CMD_ADVANCE, CLOCK_FINISH_AT_ONCE, 0, 0.0f, 0.0f);
}

// Sends a phase command unless it was the last one sent.
void CommandPhaseOnce(uint32_t host, uint32_t object, ActionSlot *slot, int32_t code) {
    if (slot->work_a == uintptr_t(code)) return;
    CommandOwn(host, object, slot, code, 0.0f);
    slot->work_a = uintptr_t(code);
}

// Height above the ground at distance r >= -100, m: the glide slope, bent into the flare
// below kFlareStart, and 0 from the touchdown point on.
float ProfileHeight(float r) {
    if (!(r >= 0.0f)) return 0.0f;
    float height = kGlideSlope * r - kGlideOffset;
    if (r < kFlareStart) {
        const float f = 1.0f - r / kFlareStart;
        height = kFlareBlend * f * f + height;
    }
    if (height < 0.0f) height = 0.0f;
    return height;
}

// The rocking phase after a step: phase + step, brought back one period at a time while above
// one period (a phase of exactly one period stays). The largest step (2^31 ms) takes about
// 107,000 passes; a phase that is not finite, which no pass would bring back, restarts at 0.
float NextRockPhase(float phase, int32_t step_ms) {
    phase = phase + float(step_ms);
    if (!isfinite(phase)) return 0.0f;
    while (phase > kRockPeriodMs) phase = phase - kRockPeriodMs;
    return phase;
}

// Roll in degrees at rocking fraction h (0..1) and height, faded below kRockFadeHeight.
float RockingRoll(float h, float height) {
    float roll = kRockSlowDeg * KrtaSin(kRockSlowRad * h) + KrtaSin(kRockFastRad * h);
    if (height < kRockFadeHeight) roll = height / kRockFadeHeight * roll;
    return roll;
}

// Tells "Slip", when the scene has it, that the aircraft is down at position.
void NotifySlip(uint32_t host, uint32_t object, const ActionSlot *slot, const float *position) {
    const uint32_t root = KRTAL_SearchLayer(host, 0, nullptr);
    const uint32_t slip = KRTAL_SearchLayer(host, root, kSlipName);
    if (!slip)
        return;
    KRTAL_MoveAction(host, slip, CMD_TOUCHDOWN_NOTICE, intptr_t(object),
                     reinterpret_cast<intptr_t>(position), kRunHeading, slot->real_b);
}

// The phase command that the distance r at the start of a tick calls for; brakes past the
// braking point. Returns the height for r.
float RunPhase(uint32_t host, uint32_t object, ActionSlot *slot, float r, float dt) {
    if (r < kBrakingStart) {
        slot->real_b = slot->real_b - kBrakingKmhPerSecond * dt;
        if (slot->real_b < 0.0f) slot->real_b = 0.0f;
        CommandPhaseOnce(host, object, slot, SLOT_SPOILERS_AND_REVERSERS);
        return 0.0f;
    }
    if (r < kNoseLoweringStart) {
        CommandPhaseOnce(host, object, slot, SLOT_NOSE_LOWERING);
        return 0.0f;
    }
    const float height = ProfileHeight(r);
    if (r < kFlareStart) {
        CommandOwn(host, object, slot, SLOT_FLARE, height);
        slot->work_a = SLOT_FLARE;
    }
    return height;
}

}  // namespace

int32_t LandingRunStart(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                        intptr_t param2, float param3, float) {
    slot->real_a = param3;
    slot->real_b = kStartSpeedKmh;
    slot->real_c = 0.0f;
    slot->running = 1;
    slot->elapsed_ms = 0;
    slot->value = uintptr_t(param1);
    slot->prior_value = uintptr_t(param2);
    slot->work_a = 0;
    slot->work_b = 0;
    CommandOwn(host, object, slot, SLOT_CLEAN_CONFIGURATION, 0.0f);
    FinishAtOnce(host, object);
    CommandOwn(host, object, slot, SLOT_HALF_FLAPS, 0.0f);
    FinishAtOnce(host, object);
    CommandOwn(host, object, slot, SLOT_LANDING_CONFIGURATION, 0.0f);
    slot->work_a = SLOT_LANDING_CONFIGURATION;
    FinishAtOnce(host, object);
    return -1;
}

void LandingRunTick(uint32_t host, uint32_t object, ActionSlot *slot) {
    const float dt = float(slot->step_ms) / 1000.0f;
    const float r = slot->real_a;
    const float height = RunPhase(host, object, slot, r, dt);
    if (slot->real_b == 0.0f) slot->running = 0;
    slot->real_a = r - slot->real_b * 1000.0f / 3600.0f * dt;
    slot->real_c = NextRockPhase(slot->real_c, slot->step_ms);
    const float roll = RockingRoll(slot->real_c / kRockPeriodMs, height);

    float translation[4], rotation[4];
    KRTA_Set3D(translation, 0.0f, height, slot->real_a, 0.0f);
    KRTA_Set3D(rotation, 0.0f, 0.0f, roll, 0.0f);
    KRTAL_MoveLayer(host, uint32_t(slot->prior_value), translation, rotation, 0, 0, 0);
    if (height == 0.0f && slot->work_b == 0) {
        NotifySlip(host, object, slot, translation);
        slot->work_b = 1;
    }
}
