// Test support: the command spy.
#include "tests/sequences/command_spy.h"

#include "host/stand_in.h"

namespace {

// Part slots the spy watches: slot 1 and everything above the sequences.
enum { kFirstPartSlot = 19, kSpySlots = 64 };

// The arrays are indexed by slot number, so an index must be below kSpySlots before it is used on
// them.
struct SpyState {
    uint32_t host = 0;
    uint32_t object = 0;
    ActionTable *table = nullptr;
    StartOp original[kSpySlots] = {};
    bool chained[kSpySlots] = {};
    bool installed[kSpySlots] = {};
    std::vector<IssuedCommand> log;
    uint32_t mismatches = 0;
};

// One global state, because a start operation is a plain function pointer with no argument that
// could carry a spy.
SpyState g_spy;

// A start operation receives its slot's record but not its number, so the number is found by
// comparing pointers. kSpySlots means not found.
uint32_t IndexOf(const ActionSlot *slot) {
    for (uint32_t i = 0; g_spy.table && i < g_spy.table->count && i < kSpySlots; ++i)
        if (g_spy.table->slots[i] == slot) return i;
    return kSpySlots;
}

// The record, as the dispatcher read it, must carry exactly what the slot received.
void CheckRecord(uint32_t index, intptr_t p1, intptr_t p2, float p3, float p4) {
    // A missing record counts as a mismatch too, as does a NaN parameter, which equals nothing.
    const tagKRTAFILE *record = krta_record(g_spy.host, g_spy.object);
    if (!record || record->command != int32_t(index) || record->param1 != p1 ||
        record->param2 != p2 || !(record->param3 == p3) || !(record->param4 == p4))
        ++g_spy.mismatches;
}

// Logs before chaining, so commands that the original operation issues in turn land after the one
// that caused them.
int32_t SpyStart(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t p1, intptr_t p2,
                 float p3, float p4) {
    const uint32_t index = IndexOf(slot);
    g_spy.log.push_back({index, int32_t(p1), int32_t(p2), p3, p4});
    CheckRecord(index, p1, p2, p3, p4);
    if (index < kSpySlots && g_spy.chained[index] && g_spy.original[index])
        return g_spy.original[index](host, object, slot, p1, p2, p3, p4);
    return 0;
}

// Slots 2 to 18 are left out, so the sequences run their own start operations and issue the
// commands to be logged.
bool IsPartSlot(uint32_t index) { return index == 1 || index >= kFirstPartSlot; }

void Install(uint32_t host, uint32_t object, bool chain_all,
             std::initializer_list<uint32_t> chained) {
    // Must come before the start operations are saved: with a spy still in place, SpyStart would
    // be saved as the original and a chained slot would call itself without end.
    UninstallCommandSpy();
    g_spy = SpyState();
    g_spy.host = host;
    g_spy.object = object;
    g_spy.table = krta_record(host, object)->actions;
    for (uint32_t i = 0; i < g_spy.table->count && i < kSpySlots; ++i) {
        ActionSlot *slot = g_spy.table->slots[i];
        if (!slot || !IsPartSlot(i)) continue;
        g_spy.original[i] = slot->start_op;
        g_spy.chained[i] = chain_all;
        g_spy.installed[i] = true;
        slot->start_op = SpyStart;
    }
    // Marking a slot that was not installed has no effect, as only SpyStart reads the flag.
    for (uint32_t i : chained)
        if (i < kSpySlots) g_spy.chained[i] = true;
}

}  // namespace

bool operator==(const IssuedCommand &a, const IssuedCommand &b) {
    return a.slot == b.slot && a.param1 == b.param1 && a.param2 == b.param2 &&
           a.param3 == b.param3 && a.param4 == b.param4;
}

void PrintTo(const IssuedCommand &command, std::ostream *out) {
    *out << "command " << command.slot << " (" << command.param1 << ", " << command.param2
         << ", " << command.param3 << ", " << command.param4 << ")";
}

IssuedCommand Cmd(uint32_t slot, int32_t param1, int32_t param2, float param3, float param4) {
    return {slot, param1, param2, param3, param4};
}

void InstallCommandSpy(uint32_t host, uint32_t object, std::initializer_list<uint32_t> chained) {
    Install(host, object, false, chained);
}

void InstallWatchingSpy(uint32_t host, uint32_t object) { Install(host, object, true, {}); }

// Restores only if the object's current table is the one that was patched. The log and mismatch
// count are cleared as well, so read them first.
void UninstallCommandSpy() {
    const tagKRTAFILE *record = g_spy.table ? krta_record(g_spy.host, g_spy.object) : nullptr;
    ActionTable *table = record ? record->actions : nullptr;
    for (uint32_t i = 0; table && table == g_spy.table && i < table->count && i < kSpySlots; ++i)
        if (g_spy.installed[i] && table->slots[i]) table->slots[i]->start_op = g_spy.original[i];
    g_spy = SpyState();
}

// The swap leaves the spy's log empty; the mismatch count keeps running until the next install or
// uninstall.
std::vector<IssuedCommand> TakeIssuedCommands() {
    std::vector<IssuedCommand> log;
    log.swap(g_spy.log);
    return log;
}

uint32_t RecordMismatches() { return g_spy.mismatches; }
