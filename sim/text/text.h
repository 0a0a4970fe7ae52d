// The simulator's text room: JSON writing (JsonOut), UTF-8 checks and conversion, the rules for
// names, excerpts of text for messages, counts with their nouns and masked host messages.
//
// May use: the standard library only. Every other room of sim/ may use it (docs/architecture.md).
#ifndef KRTA_SIM_TEXT_TEXT_H
#define KRTA_SIM_TEXT_TEXT_H

#include "sim/text/json_out.h"
#include "sim/text/message_text.h"

#endif  // KRTA_SIM_TEXT_TEXT_H
