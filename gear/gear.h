// Landing gear and body slots: gear, wheels and steering, body pitch, door, level layer,
// geometry query.
#ifndef KRTA_GEAR_H
#define KRTA_GEAR_H

#include "core/action_table.h"

#endif  // KRTA_GEAR_H
