// Every command code a host or a slot sends to an aircraft object, numbered once: the host's own
// commands (negative), the rest-state reset (0) and the slot numbers (N >= 1 starts slot N),
// plus the two commands the aircraft sends to other objects. The plug-in parts, the stand-in
// host, the simulator and its checks all take the numbers from here; the words the tools call
// them by are the simulator's (sim's command registry).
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

#endif  // KRTA_COMMANDS_H
