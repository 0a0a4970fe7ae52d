// Flight-phase sequences: slots 2 to 16, each a script that commands the part slots.
#ifndef KRTA_SEQUENCES_H
#define KRTA_SEQUENCES_H

#include "core/action_table.h"

#endif  // KRTA_SEQUENCES_H
