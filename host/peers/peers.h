// Stand-ins for the two scene objects whose plug-ins lie outside the aircraft plug-ins: the tug
// "atl", which drives itself one step toward a target on command 40, and "Slip", which records
// the touchdown notices (command 2) it receives. They are in-process entry functions attached to
// objects of a stand-in host; tests and the simulator link this static library.
#ifndef KRTA_PEERS_H
#define KRTA_PEERS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/stand_in.h"

// The tug's own vehicle constants.
struct TugConstants {
    float wheelbase;        // m, rear reference point to front (steered) point
    float steer_rate;       // deg/s the steering turns
    float steer_limit;      // deg, largest steering angle either way
    float min_reach;        // m, smallest arrival radius
};
extern const TugConstants kTugConstants;

// Command codes the peers answer.
enum { PEER_CMD_TUG_STEP = CMD_TUG_STEP, PEER_CMD_TOUCHDOWN_NOTICE = CMD_TOUCHDOWN_NOTICE };

// Names the peers carry in the scene.
extern const wchar_t kTugName[];       // the tug object, "atl"
extern const wchar_t kTugBodyName[];   // its body layer, "atl_all"
extern const wchar_t kTowBarName[];    // its tow-bar layer, "tbr_L"
extern const wchar_t kSlipName[];      // the notice object, "Slip"

// One step of the tug on the record: drives the layer named in vehicle_layer toward target by
// step_ms milliseconds at speed, steering at the tug's own rate and limit, and writes position,
// rotation (y: heading, deg), front_point and steer_angle back. Returns 0 (nothing moved) once the
// front point is within reach of the target, max(2 * speed, min_reach) m, or the step would carry
// it past the target; 1 otherwise. A zero step only refreshes the front point.
int32_t tug_step(uint32_t host, PathState *state, uint32_t step_ms);

// Entry point of the tug object: command 40 with param1 the address of a PathState and param2 the
// step in ms runs tug_step; a null address answers 0 and touches nothing; other commands answer 0.
uint32_t KRTA_CALL tug_entry(uint32_t host, uint32_t object, tagKRTAFILE *record);

// A touchdown notice that "Slip" received.
struct SlipNotice {
    uint32_t host;          // host that delivered it
    uint32_t slip_object;   // the object that received it
    uint32_t sender;        // param1: the sending aircraft's object
    int32_t has_position;   // param2 was an address (0: null)
    float position[4];      // the vector param2 pointed at, copied during the call, m
    float heading;          // param3, deg
    float speed;            // param4, km/h
};

// Entry point of "Slip": records every command 2 and answers 1; other commands answer 0.
uint32_t KRTA_CALL slip_entry(uint32_t host, uint32_t object, tagKRTAFILE *record);
// Notices received through the host, in arrival order. They are kept with the host (each host
// its own, so hosts on different threads share nothing) and released when it is destroyed.
size_t slip_notice_count(uint32_t host);
// The i-th notice, or null past the end; valid until the next notice or clear for that host.
const SlipNotice *slip_notice_at(uint32_t host, size_t i);
void slip_clear_notices(uint32_t host);
// The host's notices as slip_notice_count and slip_notice_at give them, for a caller that looks
// after every command: the same list, at the same address until the host is destroyed (made
// now when the host has had none). Null for an unknown host or when out of memory.
const std::vector<SlipNotice> *slip_notices(uint32_t host);

// Handles of the peers placed in a scene.
struct PeerObjects {
    uint32_t tug;           // the object "atl"
    uint32_t tug_body;      // its layer "atl_all"
    uint32_t tow_bar;       // its layer "tbr_L"
    uint32_t slip;          // the object "Slip"
};

// Adds the tug object with its body and tow-bar layers under parent (0: the scene root), every
// pivot at 0 so that translations are world positions, and attaches tug_entry. Returns the tug's
// handle (0 on failure); body and bar handles are written where given.
uint32_t krta_add_tug(uint32_t host, uint32_t parent, uint32_t *body, uint32_t *bar);
// Adds the object "Slip" under parent (0: the scene root) and attaches slip_entry.
uint32_t krta_add_slip(uint32_t host, uint32_t parent);
// Both peers under the scene root.
PeerObjects krta_add_peers(uint32_t host);

#endif  // KRTA_PEERS_H
