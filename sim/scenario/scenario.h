// The simulator's scenario room: the scenario language (plain-text scripts of host commands and
// clock time, one step a line, described in docs/scenarios.md), its parser, its command registry
// (the command words and the names of the codes), the check names a scenario may require, and
// the built-in scenarios embedded from sim/scenarios/.
//
// May use: text and core's command codes. This header is the room's face: other rooms include
// only it.
#ifndef KRTA_SIM_SCENARIO_H
#define KRTA_SIM_SCENARIO_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/scenario/builtin_scenarios.h"
#include "sim/scenario/check_names.h"
#include "sim/scenario/command_registry.h"

enum StepKind {
    STEP_COMMAND = 1,   // send one command to the aircraft
    STEP_WAIT,          // a stretch of clock time at the frame rate
    STEP_ADVANCE,       // one frame with exactly the given step
    STEP_FINISH,        // one frame with the finish-at-once advance (-1)
    STEP_WAIT_IDLE,     // frames at the frame rate until a slot reports no time left
    STEP_CHECK,         // declares that a named check must apply to this scenario
    STEP_PATH,          // sets fields of the simulator's PathState (@path); no field: all zero
    STEP_PLACE          // holds the aircraft's carrier at a height where the run starts (p3, m)
};

// What an integer parameter stands for; resolved against the scene when the run starts.
enum ParamKind {
    PARAM_NUMBER = 0,   // the number itself
    PARAM_AIRCRAFT,     // the aircraft object's handle
    PARAM_CARRIER,      // the layer the aircraft object hangs from (the object at the scene root)
    PARAM_LAYER,        // the handle of the layer named in layer
    PARAM_GEOMETRY,     // the address of the simulator's GeometryRecord (for slot 38)
    PARAM_PATH          // the address of a PathState the simulator owns (for slot 40)
};

struct IntParam {
    int32_t kind = PARAM_NUMBER;   // ParamKind
    int32_t number = 0;            // PARAM_NUMBER: the value
    std::string layer;             // PARAM_LAYER: the layer name (UTF-8)
    int32_t column = 0;            // where the token stands, for errors found later
};

// How a field of the PathState is written by a path step.
enum PathFieldKind {
    PATH_FIELD_HANDLE = 1,   // a layer or object handle: a layer token or 0
    PATH_FIELD_REAL,         // one real
    PATH_FIELD_VECTOR        // x y z; the fourth component is set to 0
};

// A field of the PathState a path step may set.
struct PathFieldInfo {
    const char *name;              // the record's own field name
    int32_t kind;                  // PathFieldKind
    uint32_t offset;               // byte offset in PathState
    const char *meaning;           // what it holds and its unit, for errors and documentation
};

// The PathState fields in record order.
const PathFieldInfo *PathFields(uint32_t *count);

// One field a path step sets, with its value.
struct PathFieldValue {
    int32_t field = 0;             // index in PathFields()
    float reals[3] = {};           // PATH_FIELD_REAL: [0]; PATH_FIELD_VECTOR: x y z
    IntParam handle;               // PATH_FIELD_HANDLE: the token (PARAM_NUMBER: 0)
};

// One line of a scenario that does something.
struct ScenarioStep {
    int32_t kind = 0;              // StepKind
    int32_t line = 0;              // 1-based line in the source
    int32_t code = 0;              // STEP_COMMAND: the command code
    IntParam p1, p2;               // STEP_COMMAND: integer parameters
    float p3 = 0.0f, p4 = 0.0f;    // STEP_COMMAND: real parameters; STEP_PLACE: p3 the height, m
    int32_t duration_ms = 0;       // STEP_WAIT / STEP_ADVANCE: the time; STEP_WAIT_IDLE: limit
    int32_t slot = 0;              // STEP_WAIT_IDLE: the slot whose remaining time is asked
    std::string check;             // STEP_CHECK: the check's name
    std::vector<PathFieldValue> path_fields;  // STEP_PATH: in the order given; empty: reset
    std::string text;              // the line as written, its words joined by one blank, no comment
};

struct Scenario {
    std::string name;              // built-in name, or the file name without folder and suffix
    std::string source;            // "builtin" or the file name without folders
    std::string file;              // the name its lines are cited by: NAME.scn, or the file name
    std::string title;             // the text of its first comment line; empty without one
    std::vector<ScenarioStep> steps;
};

// A bad line: where it is and what was expected there.
struct ScenarioError {
    std::string file;
    int32_t line = 0;              // 1-based
    int32_t column = 0;            // 1-based character position
    std::string message;
};

// Longest stretch a single wait, advance or wait-idle limit may cover, ms (one day).
enum { SCENARIO_MAX_DURATION_MS = 86400000 };
// Highest an aircraft-height step may hold the aircraft, m.
enum { SCENARIO_MAX_HEIGHT_M = 20000 };
// Default limit of a wait-idle step, ms.
enum { SCENARIO_DEFAULT_IDLE_LIMIT_MS = 600000 };

// Whether a step plays frames or sends a command: after one, the run has started.
bool StepStartsRun(const ScenarioStep &step);

// Parses a whole scenario text. file names the source in errors. Returns true and fills out,
// or false with the first bad line described in error (out is then left incomplete).
bool ParseScenario(const std::string &text, const std::string &file, Scenario *out,
                   ScenarioError *error);
// "file:line:column: message".
std::string FormatScenarioError(const ScenarioError &error);

#endif  // KRTA_SIM_SCENARIO_H
