// The rest-state reset: every part commanded to its parked pose.
#ifndef KRTA_RESET_H
#define KRTA_RESET_H

#include "core/action_table.h"

enum RestAction {
    REST_COMMAND = 0,      // command slot with param1 (other parameters 0)
    REST_CLEAR_REAL_A = 1  // write 0.0 into the slot's real_a directly, without a command
};

// One step of the reset.
struct RestStep {
    int32_t action;        // RestAction
    uint32_t slot;         // slot number
    int32_t param1;        // REST_COMMAND: first parameter
};

struct RestSteps {
    const RestStep *steps; // in the order they are taken
    uint32_t step_count;
};

// Defined by the deliverable's variant.
extern const RestSteps kRestSteps;

// Takes the variant's rest steps in order. Results of the commands are ignored.
void ResetToRest(uint32_t host, uint32_t object);

#endif  // KRTA_RESET_H
