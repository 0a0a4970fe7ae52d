// Reading the layer calls of a stretch of the host's call log: moves and switches only.
#ifndef KRTA_TESTS_GEAR_LAYER_CALLS_H
#define KRTA_TESTS_GEAR_LAYER_CALLS_H

#include <vector>

#include "tests/support/aircraft_fixture.h"

// The MOVE_LAYER and SWITCH_LAYER calls among calls, in order.
inline std::vector<KrtaCall> LayerCalls(const std::vector<KrtaCall> &calls) {
    std::vector<KrtaCall> out;
    for (const KrtaCall &c : calls)
        if (c.function == KRTA_FN_MOVE_LAYER || c.function == KRTA_FN_SWITCH_LAYER)
            out.push_back(c);
    return out;
}

// The last MOVE_LAYER call on layer among calls, or null.
inline const KrtaCall *LastMove(const std::vector<KrtaCall> &calls, uint32_t layer) {
    const KrtaCall *found = nullptr;
    for (const KrtaCall &c : calls)
        if (c.function == KRTA_FN_MOVE_LAYER && c.handle == layer) found = &c;
    return found;
}

// The last SWITCH_LAYER call on layer among calls, or null.
inline const KrtaCall *LastSwitch(const std::vector<KrtaCall> &calls, uint32_t layer) {
    const KrtaCall *found = nullptr;
    for (const KrtaCall &c : calls)
        if (c.function == KRTA_FN_SWITCH_LAYER && c.handle == layer) found = &c;
    return found;
}

// The pointers returned above point into calls: a temporary list would leave them dangling.
const KrtaCall *LastMove(std::vector<KrtaCall> &&calls, uint32_t layer) = delete;
const KrtaCall *LastSwitch(std::vector<KrtaCall> &&calls, uint32_t layer) = delete;

#endif  // KRTA_TESTS_GEAR_LAYER_CALLS_H
