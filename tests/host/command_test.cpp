// The command path: records, re-entry, results, nesting, and the host-less vector services.
#include <string.h>

#include <gmock/gmock.h>

#include "tests/host/host_fixture.h"

namespace {

// Fixture with one object whose entry runs whatever script the test sets. Commands reach it in two
// ways: krta_send, as a tool outside would do it, and KRTAL_MoveAction, the call a plug-in makes.
// Many tests use both and compare the answers, the object's record and the errors that the host
// collected.
class CommandTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        object_ = AddObject(L"plane");
        // Only the entry is attached here; each test sets its own script before it sends a command
        // that should reach the plug-in.
        krta_attach_entry(host_, object_, ScriptEntry);
    }
    uint32_t object_ = 0;
};

TEST_F(CommandTest, GetRecordAnswersTheRecordTheEntryReceives) {
    tagKRTAFILE *seen = nullptr;
    SetEntryScript([&](uint32_t, uint32_t, tagKRTAFILE *record) {
        seen = record;
        return 1u;
    });
    // The script is already in place, so seen staying null proves that the entry was not called
    // for this command.
    const intptr_t address = KRTAL_MoveAction(host_, object_, CMD_GET_RECORD, 0, 0, 0, 0);
    EXPECT_EQ(address, reinterpret_cast<intptr_t>(krta_record(host_, object_)));
    EXPECT_EQ(seen, nullptr) << "the host answers code -4 itself";
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    // An object keeps one record at a fixed address, so the address asked for earlier is the one
    // the entry receives later.
    EXPECT_EQ(reinterpret_cast<intptr_t>(seen), address);
    EXPECT_EQ(krta_record(host_, object_)->actions, nullptr) << "a new record has no table";
}

TEST_F(CommandTest, CommandAndParametersArriveInTheRecord) {
    tagKRTAFILE copy = {};
    uint32_t seen_host = 0, seen_object = 0;
    SetEntryScript([&](uint32_t host, uint32_t object, tagKRTAFILE *record) {
        seen_host = host;
        seen_object = object;
        // Copied by value, because the record belongs to the host and the next command overwrites
        // it.
        copy = *record;
        return 77u;
    });
    // Four different values, two of them negative, so that swapped parameters or a lost sign would
    // show.
    EXPECT_EQ(KRTAL_MoveAction(host_, object_, 33, -5, 123456, 1.5f, -2.5f), 77);
    EXPECT_EQ(seen_host, host_);
    EXPECT_EQ(seen_object, object_);
    EXPECT_EQ(copy.command, 33);
    EXPECT_EQ(copy.param1, -5);
    EXPECT_EQ(copy.param2, 123456);
    EXPECT_EQ(copy.param3, 1.5f);
    EXPECT_EQ(copy.param4, -2.5f);
}

// The entry answers 32 unsigned bits, while KRTAL_MoveAction returns a pointer-sized signed value.
// 0xFFFFFFFF must become -1; widened without its sign it would be 4294967295 on a 64-bit platform.
// krta_send hands back the 32 bits unchanged.
TEST_F(CommandTest, ResultsAreSignExtendedThroughMoveAction) {
    struct Row {
        const char *intent;
        uint32_t answer;
        intptr_t through_move_action;
    };
    const Row rows[] = {
        {"-1 travels as all bits set", 0xFFFFFFFFu, -1},
        {"the smallest 32-bit value", 0x80000000u, intptr_t(INT32_MIN)},
        {"a positive run length", 12000u, 12000},
        {"zero", 0u, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        SetEntryScript([&](uint32_t, uint32_t, tagKRTAFILE *) { return row.answer; });
        EXPECT_EQ(KRTAL_MoveAction(host_, object_, 9, 0, 0, 0, 0), row.through_move_action);
        EXPECT_EQ(krta_send(host_, object_, 9, 0, 0, 0, 0), row.answer);
    }
}

TEST_F(CommandTest, AnObjectWithoutPlugInAnswersZero) {
    // No entry is attached to this object, so a command to it has nobody to answer and yields 0
    // without an error being expected.
    const uint32_t bare = AddObject(L"bare");
    EXPECT_EQ(KRTAL_MoveAction(host_, bare, 5, 1, 2, 3, 4), 0);
    EXPECT_EQ(krta_send(host_, bare, CMD_INIT, 0, 0, 0, 0), 0u);
    EXPECT_NE(KRTAL_MoveAction(host_, bare, CMD_GET_RECORD, 0, 0, 0, 0), 0)
        << "it still has a record";
    // Attaching null takes the entry away again, after which the object behaves like the bare one.
    krta_attach_entry(host_, object_, nullptr);
    EXPECT_EQ(krta_send(host_, object_, 5, 0, 0, 0, 0), 0u) << "a detached entry answers 0";
}

TEST_F(CommandTest, PlugInReentersItselfSynchronously) {
    // Command 5 sends command 6 to its own object and adds 1 to the answer; command 6 answers
    // its param1. The nested command overwrites the record.
    std::vector<int32_t> depth_seen;
    SetEntryScript([&](uint32_t host, uint32_t object, tagKRTAFILE *record) -> uint32_t {
        if (record->command == 5) {
            // param1 is read before the nested command goes out. Afterwards the same record holds
            // the values of command 6, so a script that still needs its own parameters must save
            // them first.
            const intptr_t r = KRTAL_MoveAction(host, object, 6, record->param1 * 10, 0, 0, 0);
            return uint32_t(r + 1);
        }
        return uint32_t(record->param1);
    });
    // Traced: command 5 with 4 sends command 6 with 40, which answers 40, and adding 1 gives 41.
    EXPECT_EQ(krta_send(host_, object_, 5, 4, 0, 0, 0), 41u);
    const tagKRTAFILE *record = krta_record(host_, object_);
    EXPECT_EQ(record->command, 6) << "the record keeps the last command written";
    EXPECT_EQ(record->param1, 40);

    const std::vector<KrtaCall> calls = Calls();
    // Only the nested command is logged; the krta_send that started it all is a control call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, KRTA_FN_MOVE_ACTION);
    EXPECT_EQ(calls[0].code, 6);
    EXPECT_EQ(calls[0].result, 40);
    EXPECT_EQ(calls[0].depth, 1) << "made from inside the host's call";
}

TEST_F(CommandTest, ObjectsCommandOneAnother) {
    const uint32_t tug = AddObject(L"tug");
    krta_attach_entry(host_, tug, ScriptEntry);
    // One script serves both objects and tells them apart by the handle. The first passes 7 on to
    // the tug, which adds 100, so 107 comes back.
    SetEntryScript([&](uint32_t host, uint32_t object, tagKRTAFILE *record) -> uint32_t {
        if (object == object_) return uint32_t(KRTAL_MoveAction(host, tug, 40, 7, 0, 0, 0));
        return uint32_t(record->param1 + 100);
    });
    EXPECT_EQ(krta_send(host_, object_, 41, 0, 0, 0, 0), 107u);
    // Each object has a record of its own, so unlike a nested command to the same object, this one
    // leaves the sender's record at 41.
    EXPECT_EQ(krta_record(host_, tug)->command, 40);
    EXPECT_EQ(krta_record(host_, object_)->command, 41);
}

TEST_F(CommandTest, EndlessSelfCommandStopsAtTheNestingLimit) {
    int32_t deepest = 0, calls = 0;
    SetEntryScript([&](uint32_t host, uint32_t object, tagKRTAFILE *) -> uint32_t {
        ++calls;
        // Sent without any condition, so nothing but the host's limit ends the recursion.
        KRTAL_MoveAction(host, object, 5, 0, 0, 0, 0);
        return 0;
    });
    krta_set_logging(host_, 1);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    // The entry started by krta_send counts as level 1. With a limit of 3, for example, the entry
    // would run three times, and the call made at the third level would be logged with depth 3 but
    // refused with an error.
    EXPECT_EQ(calls, KRTA_MAX_DEPTH);
    for (const KrtaCall &c : Calls()) deepest = c.depth > deepest ? c.depth : deepest;
    EXPECT_EQ(deepest, KRTA_MAX_DEPTH);
    ExpectOneError("nested");
    EXPECT_EQ(krta_send(host_, object_, 0, 0, 0, 0, 0), 0u);
    ExpectOneError("nested");  // ... and the host is usable afterwards: depth back to 0
    // The second send must reach the full depth again. If even one level had stayed counted after
    // the refusal, the total would fall short of twice the limit.
    EXPECT_EQ(calls, 2 * KRTA_MAX_DEPTH);
}

TEST_F(CommandTest, WritingIntoTheHostPartIsCaughtAndUndone) {
    // sizeof does not evaluate its operand, so the null pointer only names the type of the member
    // and is not followed.
    uint8_t before[sizeof(((tagKRTAFILE *)0)->host_part)];
    memcpy(before, krta_record(host_, object_)->host_part, sizeof before);
    SetEntryScript([](uint32_t, uint32_t, tagKRTAFILE *record) {
        // Flipping all bits changes the byte whatever it held, whereas storing a constant might
        // happen to write the value already there.
        record->host_part[100] ^= 0xFF;
        return 1u;
    });
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    ExpectOneError("host part");
    // The host does more than report the write: after the command the whole part has its earlier
    // bytes again.
    EXPECT_EQ(memcmp(before, krta_record(host_, object_)->host_part, sizeof before), 0);
}

TEST_F(CommandTest, Set3DAndCopy3DAreLoggedAgainstTheHostInCall) {
    // The vector services take no host argument, so the host has to be found from the call in
    // progress. A second host shows that it is the one in the call and not simply the first one
    // created.
    const uint32_t other = krta_host_create();
    const uint32_t other_object = krta_add_object(other, 0, L"o", 0, 0, 0);
    krta_attach_entry(other, other_object, ScriptEntry);
    float a[4] = {}, b[4] = {};
    SetEntryScript([&](uint32_t, uint32_t, tagKRTAFILE *) {
        KRTA_Set3D(a, 1, 2, 3, 4);
        KRTA_Copy3D(b, a);
        return 0u;
    });
    krta_send(other, other_object, 1, 0, 0, 0, 0);
    EXPECT_THAT(b, ::testing::ElementsAre(1, 2, 3, 4));
    ASSERT_EQ(krta_call_count(other), 2u);
    EXPECT_EQ(krta_call_at(other, 0)->function, KRTA_FN_SET_3D);
    EXPECT_THAT(krta_call_at(other, 0)->vector_a, ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(krta_call_at(other, 1)->function, KRTA_FN_COPY_3D);
    // The copy logs the values it carried in vector_b, while the set above uses vector_a.
    EXPECT_THAT(krta_call_at(other, 1)->vector_b, ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(krta_call_count(host_), 0u) << "not the host that is not in a call";

    KRTA_Set3D(a, 5, 6, 7, 8);  // outside any call: works, logged nowhere
    EXPECT_THAT(a, ::testing::ElementsAre(5, 6, 7, 8));
    // Still 2: the set made outside a call has not been added to the host that was called last.
    EXPECT_EQ(krta_call_count(other), 2u);
    krta_host_destroy(other);
}

TEST_F(CommandTest, NullVectorsAreErrorsOfTheHostInCall) {
    // The nines make any write visible: a copy from a null source has to leave the target as it
    // was.
    float v[4] = {9, 9, 9, 9};
    SetEntryScript([&](uint32_t, uint32_t, tagKRTAFILE *) {
        KRTA_Set3D(nullptr, 1, 2, 3, 4);
        KRTA_Copy3D(nullptr, v);
        KRTA_Copy3D(v, nullptr);
        return 0u;
    });
    krta_send(host_, object_, 1, 0, 0, 0, 0);
    // Three bad calls give three errors in the order they were made, and the first does not stop
    // the ones after it.
    EXPECT_THAT(Errors(), ::testing::ElementsAre(::testing::HasSubstr("KRTA_Set3D"),
                                                 ::testing::HasSubstr("KRTA_Copy3D"),
                                                 ::testing::HasSubstr("KRTA_Copy3D")));
    // Emptied so that the count below speaks only for the call made outside the entry.
    krta_clear_errors(host_);
    EXPECT_THAT(v, ::testing::ElementsAre(9, 9, 9, 9));
    KRTA_Set3D(nullptr, 1, 2, 3, 4);  // outside a call: nothing to tell, nothing done
    EXPECT_EQ(krta_error_count(host_), 0u);
}

TEST_F(CommandTest, UnknownHostInsideACallIsAnErrorOfTheCallingHost) {
    SetEntryScript([](uint32_t, uint32_t, tagKRTAFILE *) {
        // No host has this handle, so the error goes to the host whose entry is running, as there
        // is no other to hold it.
        KRTAL_SwitchLayer(0xBADu, 0x1000u, 0);
        KRTAL_SwitchLayer(0u, 0x1000u, 0);  // host 0: nothing, no error
        return 0u;
    });
    krta_send(host_, object_, 1, 0, 0, 0, 0);
    // 2989 is 0xBAD in decimal, the form in which the message gives the handle.
    ExpectOneError("unknown host 2989");
}

TEST_F(CommandTest, DestroyFromInsideACallIsRefused) {
    SetEntryScript([](uint32_t host, uint32_t, tagKRTAFILE *) {
        // The host is still in use by the krta_send that is running this script, which needs it to
        // return the answer, so the request is refused with an error.
        krta_host_destroy(host);
        return 3u;
    });
    // The refusal does not disturb the command: the script's answer 3 still arrives.
    EXPECT_EQ(krta_send(host_, object_, 1, 0, 0, 0, 0), 3u);
    ExpectOneError("inside an entry-point call");
    EXPECT_NE(krta_record(host_, object_), nullptr) << "the host lives on";
}

TEST_F(CommandTest, UnknownObjectsAreErrors) {
    EXPECT_EQ(krta_send(host_, 0x5555u, 1, 0, 0, 0, 0), 0u);
    ExpectOneError("unknown layer");
    // Asking for a record with an unknown handle gives null and records an error of its own, so a
    // caller must check the pointer.
    EXPECT_EQ(krta_record(host_, 0x5555u), nullptr);
    ExpectOneError("unknown layer");
    EXPECT_EQ(KRTAL_MoveAction(host_, 0, 1, 0, 0, 0, 0), 0) << "object 0: nothing, no error";
    // The scene root is a layer the host knows but not an object, so attaching fails with 0 and
    // with a different error than an unknown handle.
    EXPECT_EQ(krta_attach_entry(host_, krta_scene_root(host_), ScriptEntry), 0);
    ExpectOneError("not an object");
}

}  // namespace
