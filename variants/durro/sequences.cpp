// durro: flight-phase sequence slots 2 to 16 and their pitch constants.
#include "sequences/sequences.h"
#include "variants/rows.h"

// Approach pitch, flare base pitch, flare pitch gain, degrees.
const SequencePlan kSequencePlan = {0.0f, 0.0f, 6.0f};

// clang-format off
//      slot start                     tick                      setup    ms     loop full layers
const SlotRow kSequenceSlots[SEQUENCE_COUNT] = {
    {SLOT_EXTERIOR_LIGHTS_ON,            ExteriorLightsOn,         nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_BEACONS_ON,                    BeaconsOn,                nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_FRONT_LIGHTS_AND_FLAPS,        FrontLightsAndFlaps,      nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_LANDING_LIGHTS_ON,             LandingLightsOn,          nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_TAKEOFF_ROTATION,              TakeoffRotation,          TickTakeoffRotation,      nullptr, 3000,  0, 1, 0, nullptr, nullptr, 0},
    {SLOT_LIFT_OFF,                      LiftOff,                  nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_CLEAN_CONFIGURATION,           CleanConfiguration,       TickCleanConfiguration,   nullptr, 10000, 0, 1, 0, nullptr, nullptr, 0},
    {SLOT_HALF_FLAPS,                    HalfFlaps,                nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_LANDING_CONFIGURATION,         LandingConfiguration,     TickLandingConfiguration, nullptr, 10000, 0, 1, 0, nullptr, nullptr, 0},
    {SLOT_FLARE,                         Flare,                    nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_NOSE_LOWERING,                 NoseLowering,             TickNoseLowering,         nullptr, 3000,  0, 1, 0, nullptr, nullptr, 0},
    {SLOT_SPOILERS_AND_REVERSERS,        SpoilersAndReversers,     TickSpoilersAndReversers, nullptr, 5000,  0, 1, 0, nullptr, nullptr, 0},
    {SLOT_FLAPS_AND_LANDING_LIGHTS_OFF,  FlapsAndLandingLightsOff, nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_FRONT_LIGHTS_AND_BEACONS_OFF,  FrontLightsAndBeaconsOff, nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {SLOT_EXTERIOR_LIGHTS_OFF,           ExteriorLightsOff,        nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
};
// clang-format on
