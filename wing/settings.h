// Helpers shared by the wing slots whose command is a percentage setting (flaps, slats) and by
// the fans' run length. Internal to wing/.
#ifndef KRTA_WING_SETTINGS_H
#define KRTA_WING_SETTINGS_H

#include "core/action_table.h"
#include "core/maths.h"

// A real truncated toward zero to a signed 32-bit integer; values beyond the range saturate
// at INT32_MIN / INT32_MAX and a NaN gives 0, where a plain conversion would be undefined.
int32_t TruncateToInt32(float value);

// Starts a run from the previous command's setting to param1 (percent, its low 32 bits read
// as unsigned): prior_value takes value, value takes param1, forward from elapsed 0, and
// duration_ms = |param1 - prior_value| / 100 x full_travel_ms in single precision, truncated
// (saturating). Returns duration_ms.
int32_t StartSettingRun(ActionSlot *slot, intptr_t param1, float full_travel_ms);

// The setting a slot field holds: its low 32 bits, unsigned.
inline uint32_t SettingOf(uintptr_t field) { return uint32_t(field); }

// The setting fraction at the current progress, 1 = 100 percent:
// (prior_value + (value - prior_value) x progress) / 100, settings as reals.
inline float SettingFraction(const ActionSlot *slot) {
    const float prior = float(SettingOf(slot->prior_value));
    const float target = float(SettingOf(slot->value));
    return (prior + (target - prior) * slot->progress) / 100.0f;
}

// 1 when the setting rests retracted: progress exactly 0 or exactly 1 and value 0.
inline int32_t RestsRetracted(const ActionSlot *slot) {
    const float p = slot->progress;
    return (p == 0.0f || p == 1.0f) && SettingOf(slot->value) == 0;
}

// Sine and cosine of a single-precision angle in radians, evaluated in double and rounded back.
inline float SineOf(float radians) { return KrtaSin(radians); }
inline float CosineOf(float radians) { return KrtaCos(radians); }

#endif  // KRTA_WING_SETTINGS_H
