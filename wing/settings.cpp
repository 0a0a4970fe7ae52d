// Percentage-setting runs: the shared start of the flaps and the slats.
#include "wing/settings.h"

#include "core/maths.h"

// Reals from 2^31 up do not fit; -2^31 itself does.
static const float kInt32Limit = 2147483648.0f;

int32_t TruncateToInt32(float value) {
    if (value != value) return 0;
    if (value >= kInt32Limit) return INT32_MAX;
    if (value < -kInt32Limit) return INT32_MIN;
    return int32_t(value);
}

int32_t StartSettingRun(ActionSlot *slot, intptr_t param1, float full_travel_ms) {
    const uint32_t target = uint32_t(param1);
    slot->running = 1;
    slot->direction = 1;
    slot->prior_value = slot->value;
    slot->value = target;
    slot->elapsed_ms = 0;
    // The integer difference is exact in 64 bits for any two 32-bit settings.
    int64_t difference = int64_t(target) - int64_t(SettingOf(slot->prior_value));
    if (difference < 0) difference = -difference;
    slot->duration_ms = TruncateToInt32(float(difference) / 100.0f * full_travel_ms);
    return slot->duration_ms;
}

