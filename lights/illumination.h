// The beacon and strobe illumination source: host light 7 placed at the flashing lamp.
#ifndef KRTA_ILLUMINATION_H
#define KRTA_ILLUMINATION_H

#include "core/action_table.h"

// CMD_LIGHTING: places, moves or removes host light 7 from the beacon and strobe slots' state.
void LightScene(uint32_t host, uint32_t object);

#endif  // KRTA_ILLUMINATION_H
