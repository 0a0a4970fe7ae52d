// Flight-phase sequences: each sequence's commands as a script of rows, walked by one loop, and
// the start and tick operations of slots 2 to 16.
#include "sequences/sequences.h"

#include "core/dispatch.h"

namespace {

// Pitch held from lift-off and lowered again after touchdown, degrees.
const float kRotationPitchDeg = 6.0f;
// Height above which the flare holds its base pitch, model units.
const float kFlareHeight = 10.0f;

// Where a command parameter's value comes from.
enum ParamSource {
    FROM_CONSTANT = 0,  // the row's constant
    FROM_OPTION = 1,    // the sequence's option (its param1, or the value it stored from it)
    FROM_HEIGHT = 2     // the sequence's main-gear height (its param4)
};

// When a row is issued.
enum CommandCondition {
    ALWAYS = 0,
    IF_OPTION = 1       // only when the option is nonzero
};

struct IntParam {
    int32_t from;       // FROM_CONSTANT or FROM_OPTION
    int32_t constant;
};

struct RealParam {
    int32_t from;       // FROM_CONSTANT or FROM_HEIGHT
    float constant;
};

// One command of a script: the slot and its four parameters.
struct SequenceCommand {
    int32_t slot;       // slot commanded
    int32_t condition;  // CommandCondition
    IntParam param1;
    IntParam param2;
    RealParam param3;
    RealParam param4;
};

// The commands of one operation, issued in this order.
struct CommandScript {
    const SequenceCommand *commands;
    uint32_t count;
};

// The inputs a script reads.
struct ScriptInputs {
    int32_t option;     // nonzero = yes, or a value passed on
    float height;       // main-gear height, model units
};

// Parameter builders for the script rows.
constexpr IntParam Int(int32_t value) { return {FROM_CONSTANT, value}; }
constexpr IntParam Option() { return {FROM_OPTION, 0}; }
constexpr RealParam Real(float value) { return {FROM_CONSTANT, value}; }
constexpr RealParam Height() { return {FROM_HEIGHT, 0.0f}; }

// The script of a whole array of rows.
template <uint32_t N>
constexpr CommandScript Script(const SequenceCommand (&commands)[N]) {
    return {commands, N};
}

// clang-format off
//   slot                 when       param1    param2     param3         param4
const SequenceCommand kExteriorLightsOn[] = {
    {SLOT_DIMMABLE_LIGHT,  IF_OPTION, Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_SWITCHED_LIGHT,  IF_OPTION, Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_WING_LIGHTS,     ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kBeaconsOn[] = {
    {SLOT_BEACONS,         ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kFrontLightsAndFlaps[] = {
    {SLOT_FRONT_LIGHTS,    ALWAYS,    Int(1),   Option(),  Real(0.0f),    Real(0.0f)},
    {SLOT_FLAPS,           ALWAYS,    Int(30),  Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_BEACONS,         ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kLandingLightsOn[] = {
    {SLOT_DIMMABLE_LIGHT,  IF_OPTION, Int(50),  Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_LANDING_LIGHTS,  ALWAYS,    Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kTakeoffRotation[] = {
    {SLOT_FRONT_LIGHTS,    ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kLiftOff[] = {
    {SLOT_BODY_PITCH,      ALWAYS,    Int(0),   Int(0),    Real(kRotationPitchDeg), Height()},
};
const SequenceCommand kCleanConfiguration[] = {
    {SLOT_DIMMABLE_LIGHT,  IF_OPTION, Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_SWITCHED_LIGHT,  IF_OPTION, Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_STROBES,         IF_OPTION, Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_BEACONS,         ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_GEAR,            ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_WING_LIGHTS,     ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_FLAPS,           ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_LANDING_LIGHTS,  ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_FRONT_LIGHTS,    ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kHalfFlaps[] = {
    {SLOT_FLAPS,           ALWAYS,    Int(50),  Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_SLATS,           ALWAYS,    Int(50),  Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kLandingConfiguration[] = {
    {SLOT_DIMMABLE_LIGHT,  IF_OPTION, Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_STROBES,         IF_OPTION, Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_FLAPS,           ALWAYS,    Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_SLATS,           ALWAYS,    Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_GEAR,            ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_LANDING_LIGHTS,  ALWAYS,    Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
};
// At the end of the landing configuration's run.
const SequenceCommand kLandingConfigurationEnd[] = {
    {SLOT_FRONT_LIGHTS,    ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
};
// At the end of the nose lowering's run; the option is the value stored at the start.
const SequenceCommand kNoseLoweringEnd[] = {
    {SLOT_FRONT_LIGHTS,    IF_OPTION, Int(1),   Option(),  Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kSpoilersAndReversers[] = {
    {SLOT_SPOILERS,        ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_REVERSERS,       ALWAYS,    Int(1),   Int(0),    Real(0.0f),    Real(0.0f)},
};
// At the end of the spoilers' and reversers' run.
const SequenceCommand kSpoilersAndReversersEnd[] = {
    {SLOT_SPOILERS,        ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_REVERSERS,       ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kFlapsAndLandingLightsOff[] = {
    {SLOT_DIMMABLE_LIGHT,  IF_OPTION, Int(100), Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_FLAPS,           ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_SLATS,           ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_LANDING_LIGHTS,  ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kFrontLightsAndBeaconsOff[] = {
    {SLOT_FRONT_LIGHTS,    ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_BEACONS,         ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
};
const SequenceCommand kExteriorLightsOff[] = {
    {SLOT_DIMMABLE_LIGHT,  ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_SWITCHED_LIGHT,  ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
    {SLOT_WING_LIGHTS,     ALWAYS,    Int(0),   Int(0),    Real(0.0f),    Real(0.0f)},
};
// clang-format on

// A row's integer parameter for these inputs.
intptr_t ResolveInt(const IntParam &param, const ScriptInputs &inputs) {
    return param.from == FROM_OPTION ? intptr_t(inputs.option) : intptr_t(param.constant);
}

// A row's real parameter for these inputs.
float ResolveReal(const RealParam &param, const ScriptInputs &inputs) {
    return param.from == FROM_HEIGHT ? inputs.height : param.constant;
}

// Issues the script's commands in order, each dispatched at once; results are not used.
void RunScript(uint32_t host, uint32_t object, const CommandScript &script,
               const ScriptInputs &inputs) {
    for (uint32_t i = 0; i < script.count; ++i) {
        const SequenceCommand &command = script.commands[i];
        if (command.condition == IF_OPTION && inputs.option == 0) continue;
        IssueCommand(host, object, command.slot, ResolveInt(command.param1, inputs),
                     ResolveInt(command.param2, inputs), ResolveReal(command.param3, inputs),
                     ResolveReal(command.param4, inputs));
    }
}

// Runs the script of an untimed sequence with the command's option and height. Returns 0.
int32_t RunUntimed(uint32_t host, uint32_t object, const CommandScript &script, intptr_t param1,
                   float param4) {
    RunScript(host, object, script, {int32_t(param1), param4});
    return 0;
}

// Begins (or restarts) a timed sequence's run, forward from 0 ms.
void BeginRun(ActionSlot *slot) {
    slot->running = 1;
    slot->elapsed_ms = 0;
}

// The end-of-run script, issued once per completed run (by the tick at progress exactly 1).
void RunAtEnd(uint32_t host, uint32_t object, const ActionSlot *slot, const CommandScript &script,
              int32_t option) {
    if (slot->progress == 1.0f) RunScript(host, object, script, {option, 0.0f});
}

// Commands the body pitch: pitch in degrees at a main-gear height in model units.
void CommandPitch(uint32_t host, uint32_t object, float pitch_deg, float height) {
    IssueCommand(host, object, SLOT_BODY_PITCH, 0, 0, pitch_deg, height);
}

// The aircraft's current pitch: the x rotation of the object's own placement, degrees.
float ReadAircraftPitch(uint32_t host, uint32_t object) {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    KRTAL_GetMoveLayer(host, object, nullptr, rotation, 0, 0, 0);
    return rotation[0];
}

// Takes the gear's run length as the slot's own; keeps the present one when the table has no
// timed gear slot.
void TakeGearRunLength(uint32_t host, uint32_t object, ActionSlot *slot) {
    const ActionSlot *gear = GetSlot(host, object, SLOT_GEAR);
    if (gear && gear->span) slot->duration_ms = gear->duration_ms;
}

}  // namespace

float FlarePitch(float height) {
    if (height > kFlareHeight) return kSequencePlan.flare_base_pitch_deg;
    return kSequencePlan.flare_base_pitch_deg +
           (1.0f - height / kFlareHeight) * kSequencePlan.flare_pitch_gain_deg;
}

int32_t ExteriorLightsOn(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1, intptr_t,
                         float, float param4) {
    return RunUntimed(host, object, Script(kExteriorLightsOn), param1, param4);
}

int32_t BeaconsOn(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1, intptr_t, float,
                  float param4) {
    return RunUntimed(host, object, Script(kBeaconsOn), param1, param4);
}

int32_t FrontLightsAndFlaps(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1,
                            intptr_t, float, float param4) {
    return RunUntimed(host, object, Script(kFrontLightsAndFlaps), param1, param4);
}

int32_t LandingLightsOn(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1, intptr_t,
                        float, float param4) {
    return RunUntimed(host, object, Script(kLandingLightsOn), param1, param4);
}

int32_t TakeoffRotation(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                        intptr_t, float, float param4) {
    BeginRun(slot);
    RunScript(host, object, Script(kTakeoffRotation), {int32_t(param1), param4});
    return slot->duration_ms;
}

void TickTakeoffRotation(uint32_t host, uint32_t object, ActionSlot *slot) {
    CommandPitch(host, object, kRotationPitchDeg * slot->progress, 0.0f);
}

int32_t LiftOff(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1, intptr_t, float,
                float param4) {
    return RunUntimed(host, object, Script(kLiftOff), param1, param4);
}

int32_t CleanConfiguration(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                           intptr_t, float, float param4) {
    slot->real_a = param4;
    BeginRun(slot);
    slot->real_b = ReadAircraftPitch(host, object);
    RunScript(host, object, Script(kCleanConfiguration), {int32_t(param1), param4});
    return slot->duration_ms;
}

void TickCleanConfiguration(uint32_t host, uint32_t object, ActionSlot *slot) {
    CommandPitch(host, object, (1.0f - slot->progress) * slot->real_b, slot->real_a);
}

int32_t HalfFlaps(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1, intptr_t, float,
                  float param4) {
    return RunUntimed(host, object, Script(kHalfFlaps), param1, param4);
}

int32_t LandingConfiguration(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                             intptr_t, float, float param4) {
    slot->real_a = param4;
    TakeGearRunLength(host, object, slot);
    BeginRun(slot);
    RunScript(host, object, Script(kLandingConfiguration), {int32_t(param1), param4});
    return slot->duration_ms;
}

void TickLandingConfiguration(uint32_t host, uint32_t object, ActionSlot *slot) {
    CommandPitch(host, object, kSequencePlan.approach_pitch_deg * slot->progress, slot->real_a);
    RunAtEnd(host, object, slot, Script(kLandingConfigurationEnd), 0);
}

int32_t Flare(uint32_t host, uint32_t object, ActionSlot *, intptr_t, intptr_t, float,
              float param4) {
    CommandPitch(host, object, FlarePitch(param4), param4);
    return 0;
}

int32_t NoseLowering(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float,
                     float) {
    slot->value = uintptr_t(uint32_t(int32_t(param1)));
    BeginRun(slot);
    return slot->duration_ms;
}

void TickNoseLowering(uint32_t host, uint32_t object, ActionSlot *slot) {
    CommandPitch(host, object, (1.0f - slot->progress) * kRotationPitchDeg, 0.0f);
    RunAtEnd(host, object, slot, Script(kNoseLoweringEnd), int32_t(uint32_t(slot->value)));
}

int32_t SpoilersAndReversers(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                             intptr_t, float, float param4) {
    BeginRun(slot);
    RunScript(host, object, Script(kSpoilersAndReversers), {int32_t(param1), param4});
    return slot->duration_ms;
}

void TickSpoilersAndReversers(uint32_t host, uint32_t object, ActionSlot *slot) {
    RunAtEnd(host, object, slot, Script(kSpoilersAndReversersEnd), 0);
}

int32_t FlapsAndLandingLightsOff(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1,
                                 intptr_t, float, float param4) {
    return RunUntimed(host, object, Script(kFlapsAndLandingLightsOff), param1, param4);
}

int32_t FrontLightsAndBeaconsOff(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1,
                                 intptr_t, float, float param4) {
    return RunUntimed(host, object, Script(kFrontLightsAndBeaconsOff), param1, param4);
}

int32_t ExteriorLightsOff(uint32_t host, uint32_t object, ActionSlot *, intptr_t param1,
                          intptr_t, float, float param4) {
    return RunUntimed(host, object, Script(kExteriorLightsOff), param1, param4);
}
