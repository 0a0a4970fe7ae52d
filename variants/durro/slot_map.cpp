// durro: registration order and rest-state reset.
#include "core/reset.h"
#include "variants/rows.h"

static const SlotRow *const kRows[] = {
    &kLevelLayerSlot,
    &kSpoilerSlot, &kReverserSlot, &kFlapSlot, &kSlatSlot, &kSteeringSlot, &kWheelsSlot,
    &kGearSlot, &kFanSlot, &kBeaconSlot, &kWingLightSlot, &kDimmableLightSlot,
    &kLandingLightSlot, &kFrontLightSlot, &kSwitchedLightSlot, &kStrobeSlot, &kBodyPitchSlot,
    &kDoorSlot, &kGeometrySlot, &kPathStepSlot, &kPathRunSlot, &kLandingRunSlot,
    &kSequenceSlots[0], &kSequenceSlots[1], &kSequenceSlots[2], &kSequenceSlots[3],
    &kSequenceSlots[4], &kSequenceSlots[5], &kSequenceSlots[6], &kSequenceSlots[7],
    &kSequenceSlots[8], &kSequenceSlots[9], &kSequenceSlots[10], &kSequenceSlots[11],
    &kSequenceSlots[12], &kSequenceSlots[13], &kSequenceSlots[14], &kIlluminationSlot,
};
const SlotMap kSlotMap = {kRows, sizeof kRows / sizeof kRows[0]};

//                     action             slot param1
static const RestStep kSteps[] = {
    {REST_COMMAND, 1, 5},        // level layer hidden; the slot ignores its parameters
    {REST_COMMAND, 21, 0},       // spoilers stow
    {REST_COMMAND, 22, 0},       // thrust reversers stow
    {REST_COMMAND, 23, 0},       // flaps to 0
    {REST_COMMAND, 24, 0},       // slats to 0
    {REST_COMMAND, 25, 0},       // nose wheel straight
    {REST_COMMAND, 27, 1},       // gear extends
    {REST_CLEAR_REAL_A, 27, 0},  // level bogies for every later gear tick
    {REST_COMMAND, 28, 0},       // fans run down to 0, one after the other
    {REST_COMMAND, 30, 0},       // beacons off
    {REST_COMMAND, 31, 0},       // wing lights off
    {REST_COMMAND, 32, 0},       // dimmable light off
    {REST_COMMAND, 33, 0},       // landing lights to 0
    {REST_COMMAND, 34, 0},       // both front-light channels off
    {REST_COMMAND, 35, 0},       // switched light off
    {REST_COMMAND, 36, 0},       // strobes off
    {REST_COMMAND, 20, 0},       // body pitch 0, height 0
    {REST_COMMAND, 37, 0},       // door closes
    {REST_COMMAND, 19, 0},       // illumination switch off; light removed
};
const RestSteps kRestSteps = {kSteps, sizeof kSteps / sizeof kSteps[0]};
