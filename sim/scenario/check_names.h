// The names of the run's checks, as a scenario's "check NAME" names them and every output
// lists them, in their fixed order.
#ifndef KRTA_SIM_CHECK_NAMES_H
#define KRTA_SIM_CHECK_NAMES_H

#include <string>

enum CheckId {
    CHECK_GEAR_DOORS = 0,
    CHECK_TOW_NOSE_AT_BAR_END,
    CHECK_TOW_WHEELBASE,
    CHECK_TOW_BAR_LENGTH,
    CHECK_FAN_TRANSPARENCY,
    CHECK_LIGHT_AT_FLASH,
    CHECK_NO_ALLOCATION_AFTER_INIT,
    CHECK_MEMORY_RELEASED,
    CHECK_COUNT
};

// The name of each check, by CheckId.
extern const char *const kCheckNames[CHECK_COUNT];

// True for the name of a check (what a scenario's "check NAME" may name).
bool IsCheckName(const std::string &name);
// The check names, comma-separated, for messages.
std::string CheckNameList();

#endif  // KRTA_SIM_CHECK_NAMES_H
