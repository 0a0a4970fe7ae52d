// Wing and engine slots: spoilers, thrust reversers, flaps, slats, engine fans.
//
// The shared code here reads each aircraft's constants through the extern plans below; each
// deliverable defines them in variants/NAME/wing.cpp. The reversers and the fans are the same on
// every aircraft and keep their constants here.
#ifndef KRTA_WING_H
#define KRTA_WING_H

#include "core/action_table.h"

// Bytes of the fan state block: four reals (engine 1 speed %, angle deg, engine 2 speed %,
// angle deg).
enum { FAN_STATE_BYTES = 16 };

// --- Spoilers (slot 21) ---------------------------------------------------------------------

// What the spoiler tick does with one layer.
enum SpoilerAction {
    SPOILER_SWITCH = 0,  // shown while the spoilers are out of the stowed position
    SPOILER_MOVE = 1     // a panel, rotated about x with the deployment
};

// One layer of slot 21.
struct SpoilerLayer {
    uint32_t layer;      // index into slot 21's layers
    int32_t action;      // SpoilerAction
};

// The spoiler layers of one aircraft. The tick switches every SPOILER_SWITCH layer, then moves
// every SPOILER_MOVE layer, each group in table order.
struct SpoilerPlan {
    const SpoilerLayer *layers;
    uint32_t layer_count;
};
extern const SpoilerPlan kSpoilerPlan;

// --- Flaps (slot 23) ------------------------------------------------------------------------

// What a flap placement's factors multiply.
enum FlapFraction {
    FLAP_FOLLOWS_SETTING = 0,  // the flap fraction f (0 retracted, 1 fully extended)
    FLAP_FOLLOWS_EASED = 1     // s = sin(f x pi / 2): fast at first, slowing into full extension
};

// One KRTAL_MoveLayer of the flap tick: placement = factors x fraction.
struct FlapPlacement {
    uint32_t layer;            // index into slot 23's layers
    int32_t translates;        // 0: null translation; 1: the translation below (all-zero allowed)
    float translation[3];      // x, y, z at fraction 1, model units
    float rotation[3];         // about x, y, z at fraction 1, deg
    int32_t fraction;          // FlapFraction
};

// The flap placements of one aircraft, in call order. Layers 0 and 1 of slot 23 are the wing
// exchanged while the flaps are away from retracted (0 shown at rest retracted, 1 otherwise).
struct FlapPlan {
    const FlapPlacement *placements;
    uint32_t placement_count;
};
extern const FlapPlan kFlapPlan;

// --- Slats (slot 24) ------------------------------------------------------------------------

// One slat panel: its layer and the factors that the aircraft's placement operation applies.
struct SlatPanel {
    uint32_t layer;            // index into slot 24's layers
    float translation[3];      // x, y, z factors, model units (what each multiplies: the op's)
    int32_t rolls;             // 0: null rotation; 1: rolled about z
    float roll_deg;            // roll factor about z, deg
};

struct SlatPlan;
// Places every panel of the plan for the slat fraction f (0 retracted, 1 fully extended).
typedef void (*SlatPlacementOp)(uint32_t host, const ActionSlot *slot, const SlatPlan *plan,
                                float f);

// The slat panels of one aircraft and the operation that places them. Layer 0 of slot 24 is
// "slat", shown while the slats are away from retracted.
struct SlatPlan {
    SlatPlacementOp place_panels;
    const SlatPanel *panels;   // in call order
    uint32_t panel_count;
};
extern const SlatPlan kSlatPlan;

// Slat placements for SlatPlan.place_panels.
// Linear slide with a flat-starting curve: translation (x c, y c, z f) with c = 1 - cos(f pi/2),
// rotation (0, 0, roll f).
void PlaceSlatsOnCurve(uint32_t host, const ActionSlot *slot, const SlatPlan *plan, float f);
// Quarter circle: translation (x (1 - cos(f pi/2)), y (1 - cos(f pi/2)), z sin(f pi/2)),
// rotation (0, 0, roll h) with the S-shaped ease h = (1 - cos(f pi)) x 0.5.
void PlaceSlatsOnQuarterCircle(uint32_t host, const ActionSlot *slot, const SlatPlan *plan,
                               float f);

// --- Operations -----------------------------------------------------------------------------

// Slot 21 tick: switched layers shown while progress is nonzero, panels rotated to
// -80 x progress degrees about x.
void TickSpoilers(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 22 tick: "engine_on" shown in place of "engine_off" while progress is nonzero, both
// reverser layers slid 0.5 x progress model units along z.
void TickReversers(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 23 start: runs the flaps from the previous command's setting to param1 (percent, read
// as unsigned) at 8000 ms for a whole travel of 100. Returns the run length, ms.
int32_t StartFlaps(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                   intptr_t param2, float param3, float param4);
// Slot 23 tick: places every flap panel and arm for progress, then exchanges the wing layers.
void TickFlaps(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 24 start: as StartFlaps with 4000 ms for a whole travel of 100. Returns the run length.
int32_t StartSlats(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                   intptr_t param2, float param3, float param4);
// Slot 24 tick: places the panels with the aircraft's placement, then switches "slat".
void TickSlats(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 28 start: target fan speed param1 (percent, read as unsigned); param2 nonzero ramps
// both engines together, zero ramps engine 2 first, then engine 1. Both speeds first snap to the
// previous target. Returns the ramp time, ms (twice the single ramp when sequential); 0 and no
// change when the slot has no state block.
int32_t StartFans(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                  intptr_t param2, float param3, float param4);
// Slot 28 tick: ramps the speeds by the latest step at 5 percent per second, turns and draws
// both fans, and stops the slot once each fan is at exactly 0 or exactly 100 percent.
void TickFans(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 28 registration: the fan state block, zero-filled, hung from work_a (null when the host
// has no memory for it).
void SetUpFanState(uint32_t host, uint32_t object, ActionSlot *slot);

#endif  // KRTA_WING_H
