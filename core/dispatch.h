// The entry point, command dispatch, and the building and teardown of the action table.
#ifndef KRTA_DISPATCH_H
#define KRTA_DISPATCH_H

#include "core/action_table.h"

extern "C" KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object,
                                                              tagKRTAFILE *record);

// Runs the command in record->command with the record's parameters: 0 is the rest-state reset,
// N the start of slot N. A timed slot left running gets its first tick at once (step 0).
// Returns the start operation's result; 0 for a code without a slot or without a table.
int32_t DispatchCommand(uint32_t host, uint32_t object, tagKRTAFILE *record);
// Commands one of the object's own slots from inside the plug-in: writes the code and
// parameters into the object's record and dispatches at once. The record keeps them afterwards.
int32_t IssueCommand(uint32_t host, uint32_t object, int32_t code, intptr_t p1, intptr_t p2,
                     float p3, float p4);
// CMD_INIT: builds the table from the variant's slot map, resets to rest and finishes every
// run at once. Returns 1; 0 when the host could not provide the table. A table already built
// is kept as it is.
uint32_t BuildActionTable(uint32_t host, uint32_t object, tagKRTAFILE *record);
// CMD_TERMINATE: stops every run and releases every block. Returns 1; harmless without a table.
uint32_t DestroyActionTable(uint32_t host, uint32_t object, tagKRTAFILE *record);

#endif  // KRTA_DISPATCH_H
