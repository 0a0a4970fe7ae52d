// Values shared by the lamp slots: full levels and brightness percentages.
#include "lights/lights.h"

float FullLevelOf(const ActionSlot *slot, const LevelSource *source) {
    switch (source->origin) {
        case LEVEL_REAL_A: return slot->real_a;
        case LEVEL_REAL_B: return slot->real_b;
        default: return source->fixed_level;
    }
}

uint32_t ClampPercent(intptr_t param) {
    const int32_t percent = int32_t(param);
    if (percent < 0) return 0;
    if (percent > 100) return 100;
    return uint32_t(percent);
}
