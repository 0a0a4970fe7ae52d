// Exterior lamp slots: beacons, landing and front lights, switched lights, strobes.
//
// The shared code here reads each aircraft's constants through the extern plans below; each
// deliverable defines them in variants/NAME/lights.cpp. Brightness parameters are whole
// percentages of the full level; on/off parameters treat nonzero as on.
#ifndef KRTA_LIGHTS_H
#define KRTA_LIGHTS_H

#include "core/action_table.h"

// Where a lamp's full light level comes from.
enum LevelOrigin {
    LEVEL_FIXED = 0,   // the constant fixed_level
    LEVEL_REAL_A = 1,  // the slot's real_a, read from the model at registration
    LEVEL_REAL_B = 2   // the slot's real_b, read from the model at registration
};

// A lamp's full light level: a constant, or a level the slot keeps.
struct LevelSource {
    int32_t origin;      // LevelOrigin
    float fixed_level;   // light-level units; used only with LEVEL_FIXED
};

// The level the source names for this slot, light-level units.
inline float FullLevelOf(const ActionSlot *slot, const LevelSource *source) {
    switch (source->origin) {
        case LEVEL_REAL_A: return slot->real_a;
        case LEVEL_REAL_B: return slot->real_b;
        default: return source->fixed_level;
    }
}

// Beacons (slot 30) of one aircraft: the peak level of each flash.
struct BeaconPlan {
    LevelSource upper;   // "atlightu", layers[0]
    LevelSource lower;   // "atlightd", layers[1]
};
extern const BeaconPlan kBeaconPlan;

// Most landing-light lamps a plan can name.
enum { LANDING_LAMPS_MAX = 6 };

// Landing lights (slot 33) of one aircraft: one row per lamp layer, in registration order.
// lamp_count equals the slot row's layer count.
struct LandingLightPlan {
    uint32_t lamp_count;                         // lamps the tick drives, layers[0] on
    LevelSource full_levels[LANDING_LAMPS_MAX];  // each lamp's level at 100 %
};
extern const LandingLightPlan kLandingLightPlan;

// Front lights (slot 34) of one aircraft: the pair's full level.
struct FrontLightPlan {
    LevelSource pair;    // "ldlightml" and "ldlightmr", layers[1] and [2]
};
extern const FrontLightPlan kFrontLightPlan;

// Brightness percentage from a command parameter: its signed 32-bit value clamped to 0..100.
uint32_t ClampPercent(intptr_t param);
// Brightness percentage of a light level from a command parameter: its signed 32-bit value, with
// no upper bound (150 gives one and a half times the full level); a negative value gives 0.
uint32_t BrightnessPercent(intptr_t param);

// --- Registration steps ----------------------------------------------------------------------

// Slot 30 registration: full level 3.0 written into both beacons, then read back into
// real_a (upper) and real_b (lower).
void SetUpBeaconLevels(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 33 registration: real_a and real_b take the authored levels of layers 0 and 2.
void SetUpLandingLightLevels(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 34 registration: both channels start on (value, prior_value = 1).
void SetUpFrontLights(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 34 registration as SetUpFrontLights, and real_a takes layer 1's authored level.
void SetUpFrontLightsAuthored(uint32_t host, uint32_t object, ActionSlot *slot);

// --- Beacons (slot 30) -----------------------------------------------------------------------

// param1 nonzero: shows both beacons and starts the endless 1000 ms flash cycle at 0;
// zero: stops it and hides both (their last levels stay). Returns -1 either way.
int32_t StartBeacons(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                     intptr_t param2, float param3, float param4);
// Writes both beacons' levels for the cycle position: a half-sine flash of the upper beacon
// over progress [0, 0.1), of the lower over [0.1, 0.2), both 0 otherwise. Upper first.
void TickBeacons(uint32_t host, uint32_t object, ActionSlot *slot);

// --- Landing lights (slot 33), fading between brightnesses -----------------------------------

// Starts a 1000 ms fade from the brightness the last completed run reached (prior_value) to
// param1 percent (value). Returns duration_ms.
int32_t StartLandingLightsBlend(uint32_t host, uint32_t object, ActionSlot *slot,
                                intptr_t param1, intptr_t param2, float param3, float param4);
// Shows every lamp (hidden only at progress 0 towards 0 %), writes each lamp's full level times
// the blended fraction, and at progress 1 records value as prior_value.
void TickLandingLightsBlend(uint32_t host, uint32_t object, ActionSlot *slot);

// --- Landing lights (slot 33), fading in forward and out backward ----------------------------

// param1 nonzero: fades in over 1000 ms to param1 percent (kept in value); zero: fades out
// from value by running backward. Returns duration_ms.
int32_t StartLandingLightsReversing(uint32_t host, uint32_t object, ActionSlot *slot,
                                    intptr_t param1, intptr_t param2, float param3,
                                    float param4);
// For each lamp in turn: shown while progress is nonzero, level = full x value % x progress.
void TickLandingLightsReversing(uint32_t host, uint32_t object, ActionSlot *slot);

// --- Front lights (slot 34) ------------------------------------------------------------------

// Starts a 1000 ms run towards the pair state param1 (work_a) and the "frlight" state param2
// (work_b), nonzero on. Returns duration_ms.
int32_t StartFrontLights(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                         intptr_t param2, float param3, float param4);
// Fades each channel whose target differs from its state (pair: light level; "frlight":
// transparency); a channel takes its target as its state only at progress 1.
void TickFrontLights(uint32_t host, uint32_t object, ActionSlot *slot);

// --- Switched lights (slots 31, 32, 35, 36) --------------------------------------------------

// Slot 31: value <- param1; shows (nonzero) or hides the three wing-light layers. Returns 0.
int32_t SwitchWingLights(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                         intptr_t param2, float param3, float param4);
// Slot 32: param1 nonzero: transparency from the brightness param1 % (clamped to 0..100),
// then shown; zero: hidden, its transparency kept. Returns 0.
int32_t SetDimmableLight(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                         intptr_t param2, float param3, float param4);
// Slot 35: shows (param1 nonzero) or hides the layer. Returns 0.
int32_t SwitchLight(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                    intptr_t param2, float param3, float param4);
// Slot 36: param1 nonzero (re)starts the endless strobe cycle at 0 ms; zero stops it. Never
// touches its layers. Returns -1.
int32_t SwitchStrobes(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                      intptr_t param2, float param3, float param4);
// Slot 36 tick: draws nothing; it keeps the slot on the clock, whose cycle times the flashes.
void TickStrobes(uint32_t host, uint32_t object, ActionSlot *slot);

#endif  // KRTA_LIGHTS_H
