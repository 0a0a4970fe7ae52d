// Every command code a host or a slot sends to an aircraft object, named once: the host's own
// commands (negative), the rest-state reset (0) and the slot numbers (N >= 1 starts slot N),
// plus the two commands the aircraft sends to other objects. The plug-in parts, the stand-in
// host, the simulator and its checks all take the numbers from here.
#ifndef KRTA_COMMANDS_H
#define KRTA_COMMANDS_H

#include <stdint.h>

// Host command codes carried in tagKRTAFILE.command.
enum {
    CMD_INIT = -1,        // build the action table; result 1
    CMD_TERMINATE = -2,   // tear the table down; result 1
    CMD_ADVANCE = -3,     // param1: step in ms since the last advance, -1 finishes every run
    CMD_GET_RECORD = -4,  // answered by the host inside KRTAL_MoveAction: the object's record
    CMD_REMAINING = -5,   // param1: slot number; result: ms left, -1 endless, 0 idle
    CMD_LIGHTING = -6,    // refresh the beacon and strobe light source
    CMD_RESET = 0         // the rest-state reset: every part back to rest
};

// Slot numbers: commanding number N starts slot N.
enum {
    SLOT_LEVEL_LAYER = 1,                 // hides the level layer (not every aircraft has it)
    SLOT_EXTERIOR_LIGHTS_ON = 2,          // flight-phase sequences, 2 to 16 in flight order
    SLOT_BEACONS_ON = 3,
    SLOT_FRONT_LIGHTS_AND_FLAPS = 4,
    SLOT_LANDING_LIGHTS_ON = 5,
    SLOT_TAKEOFF_ROTATION = 6,
    SLOT_LIFT_OFF = 7,
    SLOT_CLEAN_CONFIGURATION = 8,
    SLOT_HALF_FLAPS = 9,
    SLOT_LANDING_CONFIGURATION = 10,
    SLOT_FLARE = 11,
    SLOT_NOSE_LOWERING = 12,
    SLOT_SPOILERS_AND_REVERSERS = 13,
    SLOT_FLAPS_AND_LANDING_LIGHTS_OFF = 14,
    SLOT_FRONT_LIGHTS_AND_BEACONS_OFF = 15,
    SLOT_EXTERIOR_LIGHTS_OFF = 16,
    SLOT_ILLUMINATION = 19,               // param1, param2: the illumination switch
    SLOT_BODY_PITCH = 20,                 // param3 pitch (deg), param4 main-gear height
    SLOT_SPOILERS = 21,                   // param1: 1 deploy, 0 stow
    SLOT_REVERSERS = 22,                  // param1: 1 deploy, 0 stow
    SLOT_FLAPS = 23,                      // param1: setting, %
    SLOT_SLATS = 24,                      // param1: setting, %
    SLOT_STEERING = 25,                   // param3: nose-wheel angle, deg
    SLOT_WHEELS = 26,                     // param1: 1 roll, 0 stop; param3 distance rolled
    SLOT_GEAR = 27,                       // param1: 1 extend, 0 retract
    SLOT_FANS = 28,                       // param1: speed, %; param2: engines together
    SLOT_BEACONS = 30,                    // param1: 1 on, 0 off
    SLOT_WING_LIGHTS = 31,                // param1: 1 on, 0 off
    SLOT_DIMMABLE_LIGHT = 32,             // param1: brightness, %; 0 off
    SLOT_LANDING_LIGHTS = 33,             // param1: brightness, %
    SLOT_FRONT_LIGHTS = 34,               // param1: the pair on/off; param2: "frlight" on/off
    SLOT_SWITCHED_LIGHT = 35,             // param1: 1 on, 0 off
    SLOT_STROBES = 36,                    // param1: 1 on, 0 off
    SLOT_DOOR = 37,                       // param1: 1 open, 0 close
    SLOT_GEOMETRY = 38,                   // param1: the caller's GeometryRecord
    SLOT_PATH_STEP = 40,                  // param1: a PathState, param2: the step in ms
    SLOT_PATH_RUN = 41,                   // param1: 0 stop; param2 speed km/h; param4 towed
    SLOT_LANDING_RUN = 42,                // param3: distance, m; param2 the layer; param1 option
    SLOT_FIRST_SEQUENCE = SLOT_EXTERIOR_LIGHTS_ON,
    SLOT_LAST_SEQUENCE = SLOT_EXTERIOR_LIGHTS_OFF
};

// Commands the aircraft sends to other objects through the host.
enum {
    CMD_TUG_STEP = 40,          // to the tug: param1 a PathState, param2 the step in ms
    CMD_TOUCHDOWN_NOTICE = 2    // to "Slip": param1 the aircraft, param2 its position
};

#ifdef __cplusplus
// A command code and the word the tools call it by.
struct CommandName {
    int32_t code;
    const char *name;
};

// The name of every host command and slot number, in ascending code order; the sequences
// (2 to 16) are named "sequence N" by the tools and are not listed.
inline constexpr CommandName kCommandNames[] = {
    {CMD_LIGHTING, "lighting"},          {CMD_REMAINING, "remaining"},
    {CMD_GET_RECORD, "get-record"},      {CMD_ADVANCE, "advance"},
    {CMD_TERMINATE, "terminate"},        {CMD_INIT, "init"},
    {CMD_RESET, "reset"},                {SLOT_LEVEL_LAYER, "level-layer"},
    {SLOT_ILLUMINATION, "illumination"}, {SLOT_BODY_PITCH, "pitch"},
    {SLOT_SPOILERS, "spoilers"},         {SLOT_REVERSERS, "reversers"},
    {SLOT_FLAPS, "flaps"},               {SLOT_SLATS, "slats"},
    {SLOT_STEERING, "steer"},            {SLOT_WHEELS, "wheels"},
    {SLOT_GEAR, "gear"},                 {SLOT_FANS, "fans"},
    {SLOT_BEACONS, "beacons"},           {SLOT_WING_LIGHTS, "wing-lights"},
    {SLOT_DIMMABLE_LIGHT, "dim-light"},  {SLOT_LANDING_LIGHTS, "landing-lights"},
    {SLOT_FRONT_LIGHTS, "front-lights"}, {SLOT_SWITCHED_LIGHT, "switched-light"},
    {SLOT_STROBES, "strobes"},           {SLOT_DOOR, "door"},
    {SLOT_GEOMETRY, "geometry"},         {SLOT_PATH_STEP, "path-step"},
    {SLOT_PATH_RUN, "path-run"},         {SLOT_LANDING_RUN, "landing-run"},
};
#endif

#endif  // KRTA_COMMANDS_H
