// pellan: registration order and rest-state reset.
#include "core/reset.h"
#include "lights/illumination.h"
#include "variants/rows.h"

static const SlotRow *const kRows[] = {
    &kSpoilerSlot, &kReverserSlot, &kFlapSlot, &kSlatSlot, &kSteeringSlot, &kWheelsSlot,
    &kGearSlot, &kFanSlot, &kBeaconSlot, &kWingLightSlot, &kDimmableLightSlot,
    &kLandingLightSlot, &kFrontLightSlot, &kSwitchedLightSlot, &kStrobeSlot, &kBodyPitchSlot,
    &kDoorSlot, &kGeometrySlot, &kPathStepSlot, &kPathRunSlot, &kLandingRunSlot,
    &kSequenceSlots[0], &kSequenceSlots[1], &kSequenceSlots[2], &kSequenceSlots[3],
    &kSequenceSlots[4], &kSequenceSlots[5], &kSequenceSlots[6], &kSequenceSlots[7],
    &kSequenceSlots[8], &kSequenceSlots[9], &kSequenceSlots[10], &kSequenceSlots[11],
    &kSequenceSlots[12], &kSequenceSlots[13], &kSequenceSlots[14], &kIlluminationSlot,
};
const SlotMap kSlotMap = {kRows, sizeof kRows / sizeof kRows[0], LightScene};

//                     action             slot param1
static const RestStep kSteps[] = {
    {REST_COMMAND, SLOT_SPOILERS, 0},        // spoilers stow
    {REST_COMMAND, SLOT_REVERSERS, 0},       // thrust reversers stow
    {REST_COMMAND, SLOT_FLAPS, 0},           // flaps to 0
    {REST_COMMAND, SLOT_SLATS, 0},           // slats to 0
    {REST_COMMAND, SLOT_STEERING, 0},        // nose wheel straight
    {REST_COMMAND, SLOT_GEAR, 1},            // gear extends
    {REST_CLEAR_REAL_A, SLOT_GEAR, 0},       // level bogies for every later gear tick
    {REST_COMMAND, SLOT_FANS, 0},            // fans run down to 0, one after the other
    {REST_COMMAND, SLOT_BEACONS, 0},         // beacons off
    {REST_COMMAND, SLOT_WING_LIGHTS, 0},     // wing lights off
    {REST_COMMAND, SLOT_DIMMABLE_LIGHT, 0},  // dimmable light off
    {REST_COMMAND, SLOT_LANDING_LIGHTS, 0},  // landing lights to 0
    {REST_COMMAND, SLOT_FRONT_LIGHTS, 0},    // both front-light channels off
    {REST_COMMAND, SLOT_SWITCHED_LIGHT, 0},  // switched light off
    {REST_COMMAND, SLOT_STROBES, 0},         // strobes off
    {REST_COMMAND, SLOT_BODY_PITCH, 0},      // body pitch 0, height 0
    {REST_COMMAND, SLOT_DOOR, 0},            // door closes
    {REST_COMMAND, SLOT_ILLUMINATION, 0},    // illumination switch off; light removed
};
const RestSteps kRestSteps = {kSteps, sizeof kSteps / sizeof kSteps[0]};
