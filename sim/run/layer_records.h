// What a plug-in does with the scene's layers, as the layer contract learns it and a run's
// report carries it: the names it looked up, what it did to each layer, and a model's coverage
// of those names.
#ifndef KRTA_SIM_LAYER_RECORDS_H
#define KRTA_SIM_LAYER_RECORDS_H

#include <stdint.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// One name the plug-in looked up at CMD_INIT.
struct LayerLookup {
    std::string name;            // as looked up (the host's call log keeps its first 63 characters)
    int32_t lookups = 0;         // times it was looked up
    int32_t found = 0;           // 1: the scene had a layer of that name
};

// What the plug-in did to one layer over the scenarios played.
struct LayerUse {
    std::string name;
    float low[6] = {0, 0, 0, 0, 0, 0};   // least translation x y z (m), rotation x y z (deg)
    float high[6] = {0, 0, 0, 0, 0, 0};  // greatest of each
    int32_t shown = 0, hidden = 0;       // 1: some frame showed / hid it
    int32_t transparency[2] = {0, 0};    // least and greatest transparency (0 opaque .. 255)
    float level[2] = {0, 0};             // least and greatest light level
    std::set<int32_t> commands;          // command codes during which the plug-in changed it
    int32_t on_clock = 0;                // 1: it changed it on clock ticks (CMD_ADVANCE)
};

// A model's layers against the names a plug-in looks up.
struct Coverage {
    std::vector<std::string> missing;                               // looked up, not in the model
    std::vector<std::pair<std::string, std::string>> near_misses;  // missing name, model layer
    std::vector<std::string> duplicates;                            // model names held twice or more
    std::vector<std::string> untouched;                             // model layers no lookup names
    // What moves each missing layer (parallel to missing; the layer contract's use of it over
    // the built-in scenarios), when learned; empty otherwise.
    std::vector<LayerUse> missing_uses;
};

#endif  // KRTA_SIM_LAYER_RECORDS_H
