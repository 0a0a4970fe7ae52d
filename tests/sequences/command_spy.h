// Test support: observes the slot commands that a plug-in issues to its own part slots.
//
// The spy replaces the start operation of every registered part slot (1 and 19 to 42) in a
// real action table with one that logs the command it receives, with the parameters exactly as
// the dispatcher handed them over, and checks that the object's record carries the same
// command (the way IssueCommand delivers it). A chained slot then runs its own start operation,
// so the part still moves; an unchained one does nothing and answers 0, which keeps the test
// independent of that part's behaviour.
#ifndef KRTA_TEST_COMMAND_SPY_H
#define KRTA_TEST_COMMAND_SPY_H

#include <initializer_list>
#include <ostream>
#include <vector>

#include "core/action_table.h"

// One command as a part slot received it.
struct IssuedCommand {
    uint32_t slot;
    int32_t param1;
    int32_t param2;
    float param3;
    float param4;
};

bool operator==(const IssuedCommand &a, const IssuedCommand &b);
void PrintTo(const IssuedCommand &command, std::ostream *out);

// Shorthand for an expected command.
IssuedCommand Cmd(uint32_t slot, int32_t param1 = 0, int32_t param2 = 0, float param3 = 0.0f,
                  float param4 = 0.0f);

// Installs the spy on the object's table; slots listed in chained keep running their own
// start operation after being logged. One spy at a time; Uninstall restores the table.
void InstallCommandSpy(uint32_t host, uint32_t object, std::initializer_list<uint32_t> chained);
// Every part slot keeps its own start operation (the spy only watches).
void InstallWatchingSpy(uint32_t host, uint32_t object);
void UninstallCommandSpy();
// Commands logged since the last call, in the order they arrived; clears the log.
std::vector<IssuedCommand> TakeIssuedCommands();
// Commands whose record fields disagreed with the parameters the slot received.
uint32_t RecordMismatches();

#endif  // KRTA_TEST_COMMAND_SPY_H
