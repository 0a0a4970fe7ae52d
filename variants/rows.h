// The slot-map rows that each deliverable defines in its variant folder, one per slot.
#ifndef KRTA_VARIANT_ROWS_H
#define KRTA_VARIANT_ROWS_H

#include "core/action_table.h"

// Gear and body (variants/NAME/gear.cpp).
extern const SlotRow kLevelLayerSlot;      // 1, where the aircraft has it
extern const SlotRow kBodyPitchSlot;       // 20
extern const SlotRow kSteeringSlot;        // 25
extern const SlotRow kWheelsSlot;          // 26
extern const SlotRow kGearSlot;            // 27
extern const SlotRow kDoorSlot;            // 37
extern const SlotRow kGeometrySlot;        // 38
// Wing and engines (variants/NAME/wing.cpp).
extern const SlotRow kSpoilerSlot;         // 21
extern const SlotRow kReverserSlot;        // 22
extern const SlotRow kFlapSlot;            // 23
extern const SlotRow kSlatSlot;            // 24
extern const SlotRow kFanSlot;             // 28
// Lights (variants/NAME/lights.cpp).
extern const SlotRow kIlluminationSlot;    // 19
extern const SlotRow kBeaconSlot;          // 30
extern const SlotRow kWingLightSlot;       // 31
extern const SlotRow kDimmableLightSlot;   // 32
extern const SlotRow kLandingLightSlot;    // 33
extern const SlotRow kFrontLightSlot;      // 34
extern const SlotRow kSwitchedLightSlot;   // 35
extern const SlotRow kStrobeSlot;          // 36
// Movement (variants/NAME/movement.cpp).
extern const SlotRow kPathStepSlot;        // 40
extern const SlotRow kPathRunSlot;         // 41
extern const SlotRow kLandingRunSlot;      // 42
// Flight-phase sequences, slots 2 to 16 in order (variants/NAME/sequences.cpp).
enum { SEQUENCE_COUNT = SLOT_LAST_SEQUENCE - SLOT_FIRST_SEQUENCE + 1 };
extern const SlotRow kSequenceSlots[SEQUENCE_COUNT];

#endif  // KRTA_VARIANT_ROWS_H
