// pellan: flight-phase sequence slots 2 to 16 and their pitch constants.
#include "sequences/sequences.h"
#include "variants/rows.h"

// Approach pitch, flare base pitch, flare pitch gain, degrees.
const SequencePlan kSequencePlan = {2.0f, 2.0f, 4.0f};

// clang-format off
//      slot start                     tick                      setup    ms     loop full layers
const SlotRow kSequenceSlots[SEQUENCE_COUNT] = {
    {2,  ExteriorLightsOn,         nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {3,  BeaconsOn,                nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {4,  FrontLightsAndFlaps,      nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {5,  LandingLightsOn,          nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {6,  TakeoffRotation,          TickTakeoffRotation,      nullptr, 3000,  0, 1, 0, nullptr, nullptr, 0},
    {7,  LiftOff,                  nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {8,  CleanConfiguration,       TickCleanConfiguration,   nullptr, 10000, 0, 1, 0, nullptr, nullptr, 0},
    {9,  HalfFlaps,                nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {10, LandingConfiguration,     TickLandingConfiguration, nullptr, 10000, 0, 1, 0, nullptr, nullptr, 0},
    {11, Flare,                    nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {12, NoseLowering,             TickNoseLowering,         nullptr, 3000,  0, 1, 0, nullptr, nullptr, 0},
    {13, SpoilersAndReversers,     TickSpoilersAndReversers, nullptr, 5000,  0, 1, 0, nullptr, nullptr, 0},
    {14, FlapsAndLandingLightsOff, nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {15, FrontLightsAndBeaconsOff, nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
    {16, ExteriorLightsOff,        nullptr,                  nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},
};
// clang-format on
