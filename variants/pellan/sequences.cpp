// pellan: flight-phase sequence slots 2 to 16.
#include "sequences/sequences.h"
#include "variants/rows.h"

//                                       slot start    tick     setup    ms     loop full layers
const SlotRow kSequenceSlots[SEQUENCE_COUNT] = {
    {2,  nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // ExteriorLightsOn
    {3,  nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // BeaconsOn
    {4,  nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // FrontLightsAndFlaps
    {5,  nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // LandingLightsOn
    {6,  nullptr, nullptr, nullptr, 3000,  0, 1, 0, nullptr, nullptr, 0},  // TakeoffRotation
    {7,  nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // LiftOff
    {8,  nullptr, nullptr, nullptr, 10000, 0, 1, 0, nullptr, nullptr, 0},  // CleanConfiguration
    {9,  nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // HalfFlaps
    {10, nullptr, nullptr, nullptr, 10000, 0, 1, 0, nullptr, nullptr, 0},  // LandingConfiguration
    {11, nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // Flare
    {12, nullptr, nullptr, nullptr, 3000,  0, 1, 0, nullptr, nullptr, 0},  // NoseLowering
    {13, nullptr, nullptr, nullptr, 5000,  0, 1, 0, nullptr, nullptr, 0},  // SpoilersAndReversers
    {14, nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // FlapsAndLandingLightsOff
    {15, nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // FrontLightsAndBeaconsOff
    {16, nullptr, nullptr, nullptr, 0,     0, 0, 0, nullptr, nullptr, 0},  // ExteriorLightsOff
};
