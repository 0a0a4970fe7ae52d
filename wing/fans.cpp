// Engine fans (slot 28): both fans ramp toward a target speed at 5 percent per second,
// together or engine 2 first, and each is drawn by a bladed layer that turns and a blurred
// layer that fades in between 60 and 100 percent.
#include <math.h>

#include "core/geometry.h"
#include "core/properties.h"
#include "wing/settings.h"
#include "wing/wing.h"

// Ramp time of a whole change of 100 percent, ms.
static const float kFanFullRampMs = 20000.0f;
// Bladed fan's turn rate at 100 percent, deg per second.
static const float kFanFullTurnDegPerS = 1440.0f;
// Speed above which the blurred fan fades in, percent, and the span over which it does.
static const float kFanBlendStart = 60.0f;
static const float kFanBlendSpan = 40.0f;
// Transparency: 0 opaque .. 255 invisible.
static const int32_t kOpaque = 0;
static const int32_t kInvisible = 255;

// The fan state block hung from work_a.
struct FanState {
    float engine1_speed;   // percent
    float engine1_angle;   // deg, [0, 360)
    float engine2_speed;   // percent
    float engine2_angle;   // deg, [0, 360)
};
static_assert(sizeof(FanState) == FAN_STATE_BYTES, "the fan state is four reals");

// One engine's speed, angle and layers.
struct FanEngine {
    float *speed;          // percent
    float *angle;          // deg
    uint32_t bladed;       // layer handle, turns
    uint32_t blurred;      // layer handle, never turns
};

// Slot 28's layers: engine 1 bladed, blurred, engine 2 bladed, blurred.
enum { FAN_E1_BLADED = 0, FAN_E1_BLURRED = 1, FAN_E2_BLADED = 2, FAN_E2_BLURRED = 3 };

static FanState *StateOf(const ActionSlot *slot) {
    return reinterpret_cast<FanState *>(slot->work_a);
}

static float TargetOf(const ActionSlot *slot) { return slot->real_a; }
static float PriorTargetOf(const ActionSlot *slot) { return slot->real_b; }
// Ramp time of the change from the previous target to the current one, ms.
static uint32_t RampMsOf(const ActionSlot *slot) { return uint32_t(slot->work_b); }

int32_t StartFans(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t param2, float,
                  float) {
    FanState *state = StateOf(slot);
    if (!state) return 0;
    slot->real_b = slot->real_a;
    slot->running = 1;
    slot->direction = 1;
    slot->elapsed_ms = 0;
    slot->real_a = float(uint32_t(param1));
    slot->value = uint32_t(param2);
    const float prior = PriorTargetOf(slot);
    state->engine1_speed = prior;
    state->engine2_speed = prior;
    // |A - B| truncated to a whole number; up to 2^32, so held in 64 bits.
    const float change = float(int64_t(fabsf(TargetOf(slot) - prior)));
    const int32_t ramp_ms = TruncateToInt32(change / 100.0f * kFanFullRampMs);
    slot->work_b = uint32_t(ramp_ms);
    if (int32_t(param2) != 0) return ramp_ms;
    const int64_t both_ms = int64_t(ramp_ms) * 2;
    return both_ms > INT32_MAX ? INT32_MAX : int32_t(both_ms);
}

// Moves one speed by d toward the target. Returns 1 when it has reached the target.
static int32_t RampSpeed(float *speed, float target, float prior, float d) {
    *speed = *speed + d;
    if (target > prior ? *speed >= target : *speed <= target) {
        *speed = target;
        return 1;
    }
    return 0;
}

// Ramps engine 2, then engine 1, by the step's share of the change. Sequentially, engine 1
// waits until engine 2 has reached the target.
static void RampFans(const ActionSlot *slot, FanState *state) {
    const float a = TargetOf(slot);
    const float b = PriorTargetOf(slot);
    const uint32_t w = RampMsOf(slot);
    // No change, or a ramp time of 0: nothing to ramp and nothing to divide by.
    if (a == b || w == 0) return;
    const float d = float(slot->step_ms) / float(w) * (a - b);
    const int32_t together = uint32_t(slot->value) != 0;
    if (!RampSpeed(&state->engine2_speed, a, b, d) && !together) return;
    RampSpeed(&state->engine1_speed, a, b, d);
}

// Transparency of the bladed layer for a speed above the blend start: 0 at 60 percent, 255 at
// 100 and, for targets above 100, held at 255.
static int32_t BladedFade(float speed) {
    const float u = (speed - kFanBlendStart) / kFanBlendSpan * 255.0f;
    return u >= 255.0f ? kInvisible : int32_t(u);
}

// Writes both layers' transparency, then shows or hides them, in that order.
static void ShowFan(uint32_t host, const FanEngine &engine, int32_t bladed_transparency,
                    int32_t blurred_transparency, int32_t bladed_shown, int32_t blurred_shown) {
    WriteTransparency(host, engine.bladed, bladed_transparency);
    WriteTransparency(host, engine.blurred, blurred_transparency);
    KRTAL_SwitchLayer(host, engine.bladed, bladed_shown);
    KRTAL_SwitchLayer(host, engine.blurred, blurred_shown);
}

// Draws one engine for a clock step of dt seconds. Returns 1 when its fan is at exactly 0 or
// exactly 100 percent (nothing turns).
static int32_t DrawFan(uint32_t host, const FanEngine &engine, float dt) {
    const float s = *engine.speed;
    if (s == 0.0f) {
        ShowFan(host, engine, kOpaque, kInvisible, 1, 0);
        return 1;
    }
    if (s == 100.0f) {
        ShowFan(host, engine, kInvisible, kOpaque, 0, 1);
        return 1;
    }
    *engine.angle = WrapDegrees(*engine.angle + s / 100.0f * kFanFullTurnDegPerS * dt);
    float rotation[4];
    KRTA_Set3D(rotation, 0.0f, 0.0f, *engine.angle, 0.0f);
    KRTAL_MoveLayer(host, engine.bladed, nullptr, rotation, 0, 0, 0);
    if (s > kFanBlendStart) {
        const int32_t u = BladedFade(s);
        ShowFan(host, engine, u, kInvisible - u, 1, 1);
    } else {
        ShowFan(host, engine, kOpaque, kInvisible, 1, 0);
    }
    return 0;
}

void TickFans(uint32_t host, uint32_t, ActionSlot *slot) {
    FanState *state = StateOf(slot);
    if (!state) {
        // Without a state block there is nothing to ramp or draw; do not keep the clock busy.
        slot->running = 0;
        return;
    }
    if (slot->step_ms == 0) return;
    RampFans(slot, state);
    const float dt = float(slot->step_ms) / 1000.0f;
    const FanEngine engine1 = {&state->engine1_speed, &state->engine1_angle,
                               slot->layers[FAN_E1_BLADED], slot->layers[FAN_E1_BLURRED]};
    const FanEngine engine2 = {&state->engine2_speed, &state->engine2_angle,
                               slot->layers[FAN_E2_BLADED], slot->layers[FAN_E2_BLURRED]};
    int32_t done = DrawFan(host, engine1, dt);
    done = DrawFan(host, engine2, dt) && done;
    if (done) slot->running = 0;
}
