// The simulator's aircraft room (may use: scene). What the checks must know about each
// aircraft and cannot take from the scene: which layers are gear struts and doors and where the
// struts stop, which layer pairs draw a fan, where the flash light may stand and when the
// beacons and strobes flash. Each deliverable has its own
// file here (pellan.cpp, durro.cpp), facts true of both are in common.cpp; every fact is written
// once, with the place it comes from. The wheelbase is not here: the checks take it from the
// scene (the nose strut's pivot).
#ifndef KRTA_SIM_AIRCRAFT_H
#define KRTA_SIM_AIRCRAFT_H

#include <stdint.h>

#include <string>
#include <vector>

// A gear strut and the doors that must stand open while it is between its end positions.
struct GearStrutFact {
    const char *strut;          // strut layer
    int32_t axis;               // rotation axis of the strut: 0 x, 1 y, 2 z
    float end_a, end_b;         // its two end angles, degrees (either order)
    const char *doors[4];       // door layers (null-terminated when fewer); rotation about z
};

// The two layers that draw one engine's fan; their transparencies add up to 255.
struct FanPairFact {
    const char *bladed;
    const char *blurred;
};

// What a flash layer is, for telling which of them may be flashing.
enum FlashRole { FLASH_ROLE_UPPER_BEACON = 1, FLASH_ROLE_LOWER_BEACON, FLASH_ROLE_STROBE };

// A layer the flash light may stand at, with the height the light is raised by there.
struct FlashSourceFact {
    const char *layer;
    float y_offset;             // m added to the layer's world height
    int32_t role;               // FlashRole
};

// A flash window in the beacon cycle, ms from the cycle's start.
struct FlashWindowFact {
    const char *name;
    int32_t from_ms, to_ms;     // the window; a frame strictly inside shows the flash
    int32_t from_included;      // 1: a frame exactly at from_ms shows it too
    int32_t strobe;             // 1: a strobe flash, seen only through the flash light
};

// The beacon cycle: its length and the windows in it.
struct FlashCycleFact {
    int32_t cycle_ms;           // one beacon cycle, ms; it restarts when the beacons come on
    const char *beacon_lamp;    // a beacon lamp layer: shown when the beacons are commanded on
    const char *wing_lamp;      // a wing-light layer: shown while the wing lights are on
    const FlashWindowFact *windows;
    uint32_t window_count;
};

// The tow geometry the towed run keeps, besides the wheelbase.
struct TowFact {
    const char *nose_strut;     // the layer whose pivot stands one wheelbase ahead of the origin
    float hook_offset;          // tug reference point back to its hook, m
    float bar_length;           // tow bar, m
};

// The sizes the plug-in is built for, which a model must match (variants/*/movement.cpp and
// gear.cpp).
struct GeometryBasis {
    float wheelbase_m;              // the path step's wheelbase: the nose gear's pivot this far
                                    // ahead of the reference point
    float nose_tyre_circumference;  // the wheels' roll per turn, m
    float main_tyre_circumference;
    float bogie_hang_deg;           // the gear's bogie hang angle; 0: no bogie beams
};

// How a model's value of a geometric fact is measured: on the layer at rest, its pivot composed
// along its parents from its object's reference point, m.
enum GeometryMeasure {
    MEASURE_AHEAD = 1,           // toward -z (the nose's way)
    MEASURE_RIGHT,               // along +x
    MEASURE_HEIGHT,              // above the ground (y, the object's own height included)
    MEASURE_MESH_REACH_BACK,     // how far the layer's mesh reaches behind its pivot (+z)
};

// How the model's value must stand to the plug-in's.
enum GeometryCompare {
    COMPARE_EQUAL = 0,           // within the tolerance
    COMPARE_AT_MOST,             // at most the value (plus the tolerance)
};

// One thing the plug-in or the checks assume of the model's geometry.
struct GeometryFact {
    std::string what;            // "the nose gear's pivot ahead of the reference point"
    std::string layer;           // the layer measured
    int32_t object_role;         // 1: the aircraft, 2: the tug (SceneRole)
    int32_t measure;             // GeometryMeasure
    int32_t compare;             // GeometryCompare
    float value_m;               // what the plug-in uses
    float tolerance_m;
    std::string consequence;     // what goes wrong when the model differs
};

// Everything about one aircraft.
struct AircraftFacts {
    const char *deliverable;
    const GearStrutFact *struts;
    uint32_t strut_count;
    const FanPairFact *fans;
    uint32_t fan_count;
    const FlashSourceFact *flash_sources;
    uint32_t flash_source_count;
    const FlashCycleFact *flash_cycle;
    const TowFact *tow;
    GeometryBasis geometry;
};

// Every geometric fact the plug-in and the checks assume of the aircraft's model, in the order
// a modeller meets them.
std::vector<GeometryFact> GeometryFactsOf(const AircraftFacts &facts);

// The facts of the deliverable of that name; null for a plug-in the simulator knows nothing
// about (its checks then find nothing to check).
const AircraftFacts *FindAircraftFacts(const std::string &deliverable);

// Defined in the aircraft's own files.
extern const AircraftFacts kPellanFacts;
extern const AircraftFacts kDurroFacts;
extern const FanPairFact kCommonFanPairs[];
extern const uint32_t kCommonFanPairCount;
extern const FlashCycleFact kCommonFlashCycle;
extern const TowFact kCommonTow;

#endif  // KRTA_SIM_AIRCRAFT_H
