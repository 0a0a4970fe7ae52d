// Values shared by the lamp slots: full levels and brightness percentages.
#include "lights/lights.h"

uint32_t ClampPercent(intptr_t param) {
    const int32_t percent = int32_t(param);
    if (percent < 0) return 0;
    if (percent > 100) return 100;
    return uint32_t(percent);
}

uint32_t BrightnessPercent(intptr_t param) {
    const int32_t percent = int32_t(param);
    return percent < 0 ? 0u : uint32_t(percent);
}
