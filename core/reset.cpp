// The rest-state reset.
#include "core/reset.h"

#include "core/dispatch.h"

static void TakeRestStep(uint32_t host, uint32_t object, const RestStep *step) {
    if (step->action == REST_COMMAND) {
        // The slot number doubles as the command code, and a refused command does not stop the
        // later steps.
        IssueCommand(host, object, int32_t(step->slot), step->param1, 0, 0.0f, 0.0f);
    } else if (step->action == REST_CLEAR_REAL_A) {
        ActionSlot *slot = GetSlot(host, object, step->slot);
        // Only real_a is written here; a null slot skips this step and the reset goes on.
        if (slot) slot->real_a = 0.0f;
    }
}

void ResetToRest(uint32_t host, uint32_t object) {
    for (uint32_t i = 0; i < kRestSteps.step_count; ++i)
        TakeRestStep(host, object, &kRestSteps.steps[i]);
}
