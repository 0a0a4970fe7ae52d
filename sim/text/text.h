// The simulator's text room: the JSON writer (json_text.h, the JSON text of one value; JsonOut
// for documents; LineText for the trace's lines), the UTF-8 codec, the rules for names, and
// the pieces of messages (excerpts, counts with their nouns, masked host messages).
//
// May use: the standard library only. Every other room of sim/ may use it (docs/architecture.md).
#ifndef KRTA_SIM_TEXT_TEXT_H
#define KRTA_SIM_TEXT_TEXT_H

#include "sim/text/json_out.h"
#include "sim/text/json_text.h"
#include "sim/text/line_text.h"
#include "sim/text/message_text.h"
#include "sim/text/names.h"
#include "sim/text/utf8.h"

#endif  // KRTA_SIM_TEXT_TEXT_H
