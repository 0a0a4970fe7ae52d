// The call log: every host call a plug-in makes, in order, with its arguments; switchable off.
#include <string.h>
#include <wchar.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/host/host_fixture.h"

namespace {

// Fixture with one object, one layer under it and an entry script that plays a fixed run of twelve
// host calls. A test starts the script with krta_send, which is not itself logged, and then
// compares the log, the counters or the layer state with what PlayScript is known to do. Tests
// that need other behaviour put their own script in place before sending.
class CallLogTest : public HostTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the lines below already use host_.
        HostTest::SetUp();
        object_ = AddObject(L"plane");
        // The 0.5f is the light level that PlayScript reads back, so the log test expects this
        // same number.
        wing_ = krta_add_layer(host_, object_, L"wing", 0, 0, 0, 0.5f);
        krta_attach_entry(host_, object_, ScriptEntry);
        // The script ignores the record, so whatever command is sent, the same twelve calls are
        // played.
        SetEntryScript([this](uint32_t host, uint32_t object, tagKRTAFILE *) {
            PlayScript(host, object);
            return 0u;
        });
    }

    // One call of every kind, in a known order.
    void PlayScript(uint32_t host, uint32_t object) {
        // Looked up by name rather than taken from wing_, so that the search is the first logged
        // call and its result can be compared with wing_.
        const uint32_t wing = KRTAL_SearchLayer(host, object, L"wing");
        const float t[4] = {1, 2, 3, 0};
        // The second vector is null on purpose: the log has to tell a vector that was passed from
        // one that was not.
        KRTAL_MoveLayer(host, wing, t, nullptr, 0, 0, 0);
        KRTAL_SwitchLayer(host, wing, 0);
        float got[4];
        // Reads back the position placed above, so its log entry should hold 1, 2, 3, 0 although
        // the caller passed in an unset array.
        KRTAL_GetMoveLayer(host, wing, got, nullptr, 0, 0, 0);
        KRTAL_EXT_Function(host, wing, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0);
        // The value 200 has a second use: the test with logging off looks for it in the layer
        // state to show that the calls still took effect.
        KRTAL_EXT_RecallFunction(host, wing, KRTA_PROP_TRANSPARENCY, 200, 0, 1);
        void *block = KRTA_AllocMemory(host, 12);
        // Resizing may hand back another address, so the result replaces the old pointer and the
        // free below gets the resized block. The log test follows this chain of addresses.
        block = KRTA_ResizeMemory(host, block, 24);
        KRTA_FreeMemory(host, block);
        float v[4];
        KRTA_Set3D(v, 4, 5, 6, 0);
        // Zeroed first, then given a few distinct values, so the test can tell which field ended
        // up in which slot of the log entry.
        LightRecord light = {};
        light.kind = 3;
        light.range = 2.0f;
        light.colour[0] = 100;
        KRTA_SetLight(host, KRTA_FLASH_LIGHT, &light);
        // The host answers this command itself. Any other command to the same object would enter
        // this script again, and since the script ignores the command it would recurse down to the
        // nesting limit.
        KRTAL_MoveAction(host, object, CMD_GET_RECORD, 0, 0, 0, 0);
    }

    uint32_t object_ = 0, wing_ = 0;
};

// Each index below is the position of a call in PlayScript. A call added or removed there shifts
// these indexes and also changes the totals of 12 and 24 in the tests further down.
TEST_F(CallLogTest, RecordsEveryCallInOrderWithItsArguments) {
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    const std::vector<KrtaCall> calls = Calls();
    std::vector<int32_t> functions;
    for (const KrtaCall &c : calls) functions.push_back(c.function);
    EXPECT_THAT(functions,
                ::testing::ElementsAre(KRTA_FN_SEARCH_LAYER, KRTA_FN_MOVE_LAYER,
                                       KRTA_FN_SWITCH_LAYER, KRTA_FN_GET_MOVE_LAYER,
                                       KRTA_FN_EXT_FUNCTION, KRTA_FN_EXT_RECALL_FUNCTION,
                                       KRTA_FN_ALLOC_MEMORY, KRTA_FN_RESIZE_MEMORY,
                                       KRTA_FN_FREE_MEMORY, KRTA_FN_SET_3D, KRTA_FN_SET_LIGHT,
                                       KRTA_FN_MOVE_ACTION));
    // An assertion rather than an expectation, because the checks below index up to calls[11] and
    // must not run on a shorter log.
    ASSERT_EQ(calls.size(), 12u);
    for (const KrtaCall &c : calls) {
        EXPECT_EQ(c.host, host_);
        // All twelve calls come straight from the entry that krta_send started, one level deep. A
        // call made from a nested command would show 2.
        EXPECT_EQ(c.depth, 1);
    }
    // For a search, the handle is the layer whose children are searched and the result is the
    // layer found.
    EXPECT_EQ(calls[0].handle, object_);
    EXPECT_STREQ(calls[0].name, L"wing");
    EXPECT_EQ(calls[0].result, intptr_t(wing_));

    EXPECT_EQ(calls[1].handle, wing_);
    // has_a and has_b tell which vectors were passed: the position was, the null rotation was not.
    EXPECT_EQ(calls[1].has_a, 1);
    EXPECT_EQ(calls[1].has_b, 0);
    EXPECT_THAT(calls[1].vector_a, ::testing::ElementsAre(1, 2, 3, 0));

    EXPECT_EQ(calls[2].code, 0);
    EXPECT_THAT(calls[3].vector_a, ::testing::ElementsAre(1, 2, 3, 0)) << "what was read";
    EXPECT_EQ(calls[4].code, KRTA_PROP_LIGHT_LEVEL);
    // For a property read, the value that was read is logged, here the 0.5 given when the layer
    // was added.
    EXPECT_EQ(calls[4].real_args[0], 0.5f);
    EXPECT_EQ(calls[5].int_args[0], 200);

    EXPECT_EQ(calls[6].int_args[0], 12);
    EXPECT_NE(calls[6].result, 0);
    // The addresses link up: the resize takes the result of the allocation, and the free takes the
    // result of the resize.
    EXPECT_EQ(calls[7].int_args[0], calls[6].result) << "resize names the block it got";
    EXPECT_EQ(calls[7].int_args[1], 24);
    EXPECT_EQ(calls[8].int_args[0], calls[7].result);

    EXPECT_THAT(calls[9].vector_a, ::testing::ElementsAre(4, 5, 6, 0));
    EXPECT_EQ(calls[10].code, KRTA_FLASH_LIGHT);
    // A light is spread over the general slots of the entry: its range is the fourth element of
    // vector_a and its first colour value is the first integer argument.
    EXPECT_EQ(calls[10].vector_a[3], 2.0f);
    EXPECT_EQ(calls[10].int_args[0], 100);
    EXPECT_EQ(calls[11].code, CMD_GET_RECORD);
    EXPECT_EQ(calls[11].result, reinterpret_cast<intptr_t>(krta_record(host_, object_)));
}

// An entry takes its place in the log when the call starts, not when it returns. Command 1
// switches with 1, sends command 2, then switches with 3, and command 2 switches with 2. The log
// therefore reads 1, the command, 2, 3.
TEST_F(CallLogTest, NestedCallsFollowTheCallThatMadeThem) {
    SetEntryScript([](uint32_t host, uint32_t object, tagKRTAFILE *record) -> uint32_t {
        if (record->command == 1) {
            // The switch values 1, 2 and 3 serve as markers of the order, so the layer can be 0;
            // the calls are logged all the same.
            KRTAL_SwitchLayer(host, 0, 1);
            KRTAL_MoveAction(host, object, 2, 0, 0, 0, 0);
            KRTAL_SwitchLayer(host, 0, 3);
        } else {
            KRTAL_SwitchLayer(host, 0, 2);
        }
        return 0;
    });
    krta_send(host_, object_, 1, 0, 0, 0, 0);
    const std::vector<KrtaCall> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].code, 1);
    EXPECT_EQ(calls[1].function, KRTA_FN_MOVE_ACTION);
    EXPECT_EQ(calls[2].code, 2);
    // The call made by command 2 is one level deeper, and the next entry is back at 1 because the
    // nested command has returned by then.
    EXPECT_EQ(calls[2].depth, 2);
    EXPECT_EQ(calls[3].code, 3);
    EXPECT_EQ(calls[3].depth, 1);
}

TEST_F(CallLogTest, SwitchedOffLogsNothingAndOnAgainResumes) {
    // The host's record of its counts follows every switch, call and clear.
    const KrtaCallCounts *counts = krta_call_counts(host_);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->logging, 1);
    krta_set_logging(host_, 0);
    EXPECT_EQ(krta_logging(host_), 0);
    EXPECT_EQ(counts->logging, 0);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    // The twelve calls of the script leave no entry, yet calls_made below still rises to 12.
    EXPECT_EQ(krta_call_count(host_), 0u);
    EXPECT_EQ(counts->logged, 0u);
    EXPECT_EQ(counts->calls_made, 12u);
    EXPECT_EQ(State(wing_).transparency, 200) << "the calls themselves still work";

    krta_set_logging(host_, 1);
    EXPECT_EQ(counts->logging, 1);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    EXPECT_EQ(krta_call_count(host_), 12u);
    EXPECT_EQ(counts->logged, 12u);
    krta_clear_log(host_);
    EXPECT_EQ(krta_call_count(host_), 0u);
    EXPECT_EQ(counts->logged, 0u);
    // 12 calls with logging off plus 12 with it on. Clearing resets the number of logged entries
    // but not this total.
    EXPECT_EQ(counts->calls_made, 24u);
    EXPECT_EQ(krta_call_counts(host_), counts) << "the same record for the host's life";
    // Host 0 and a handle that names no host both answer null, so a caller has to check before
    // reading the counts.
    EXPECT_EQ(krta_call_counts(0), nullptr);
    EXPECT_EQ(krta_call_counts(0x7777777u), nullptr);
}

TEST_F(CallLogTest, CallsAreCountedWhetherLoggedOrNot) {
    // Still zero although SetUp has added an object and a layer and attached an entry, since those
    // are control calls.
    EXPECT_EQ(krta_calls_made(host_), 0u);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    EXPECT_EQ(krta_calls_made(host_), 12u);
    EXPECT_EQ(krta_call_count(host_), 12u);
    krta_clear_log(host_);
    EXPECT_EQ(krta_calls_made(host_), 12u) << "clearing the log keeps the count";

    krta_set_logging(host_, 0);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    EXPECT_EQ(krta_calls_made(host_), 24u) << "calls made with logging off are counted";
    EXPECT_EQ(krta_call_count(host_), 0u);

    // The host's own and the control calls are not calls into the host interface.
    const float t[4] = {};
    // The total stands at 24 here. None of the next three calls may move it, even though they
    // place, search and read layers much as a plug-in would.
    krta_place_layer(host_, wing_, t, t);
    krta_find_layer(host_, object_, L"wing");
    State(wing_);
    EXPECT_EQ(krta_calls_made(host_), 24u);
    // Without a host there is nothing to count, so the answer is 0 for host 0 and for an unknown
    // handle alike.
    EXPECT_EQ(krta_calls_made(0), 0u);
    EXPECT_EQ(krta_calls_made(0x7777777u), 0u);
}

TEST_F(CallLogTest, ControlCallsAreNotLogged) {
    krta_add_layer(host_, object_, L"flap", 0, 0, 0, 0);
    krta_find_layer(host_, object_, L"flap");
    const float t[4] = {};
    krta_place_layer(host_, wing_, t, t);
    KrtaLayerState s;
    krta_layer_state(host_, wing_, &s);
    // The new object has no entry attached, so no script runs. Sending to object_ instead would
    // add the twelve calls of PlayScript to the log.
    krta_send(host_, AddObject(L"bare"), 3, 0, 0, 0, 0);
    EXPECT_EQ(krta_call_count(host_), 0u);
}

// The outer command is already in the log when the nested one clears it, so on its return the host
// has no entry left in which to note the result. The answer 5 must still reach krta_send, and the
// call made after the clearing must remain as the only entry.
TEST_F(CallLogTest, ClearingTheLogInsideANestedCallIsSafe) {
    SetEntryScript([this](uint32_t host, uint32_t object, tagKRTAFILE *record) -> uint32_t {
        if (record->command == 1) return uint32_t(KRTAL_MoveAction(host, object, 2, 0, 0, 0, 0));
        // This removes the entry of the KRTAL_MoveAction call that is still running one level up.
        krta_clear_log(host_);
        KRTAL_SwitchLayer(host, 0, 9);
        return 5;
    });
    EXPECT_EQ(krta_send(host_, object_, 1, 0, 0, 0, 0), 5u);
    ASSERT_EQ(krta_call_count(host_), 1u);
    // The marker 9 shows that the surviving entry is the switch made after the clearing and not
    // the outer command.
    EXPECT_EQ(krta_call_at(host_, 0)->code, 9);
}

TEST_F(CallLogTest, LongNamesAreTruncatedInTheLog) {
    // Twice the capacity, so the name is certain to be cut. One unit of the field goes to the
    // terminator, which leaves KRTA_LOG_NAME_CHARS - 1 for text.
    std::wstring name(KRTA_LOG_NAME_CHARS * 2, L'n');
    KRTAL_SearchLayer(host_, object_, name.c_str());
    ASSERT_EQ(krta_call_count(host_), 1u);
    EXPECT_EQ(wcslen(krta_call_at(host_, 0)->name), size_t(KRTA_LOG_NAME_CHARS - 1));
}

// A name cut for the log ends on a whole character: where wide characters are UTF-16, a
// surrogate pair that would be split by the cut is left out whole.
TEST_F(CallLogTest, TruncatedNamesKeepSurrogatePairsWhole) {
    // With 16-bit wide characters the sample character takes two units, otherwise one, so the
    // expected text differs between platforms.
    const bool utf16 = sizeof(wchar_t) == 2;
    const std::wstring plane = L"\U0001F6E9";  // one character beyond the basic plane
    const size_t keep = KRTA_LOG_NAME_CHARS - 1;  // wide units the log holds
    // In UTF-16 the first name puts the pair at units keep and keep + 1, so the cut would halve it
    // and only keep - 1 letters are logged. In the second, keep - 2 letters plus the pair fill the
    // log exactly. With one unit per character the first name keeps the character as its last
    // unit, and the second has room for the "t" as well.
    const struct {
        const char *intent;
        std::wstring name;
        std::wstring logged;
    } cases[] = {
        {"the character would straddle the cut", std::wstring(keep - 1, L'n') + plane + L"tail",
         utf16 ? std::wstring(keep - 1, L'n') : std::wstring(keep - 1, L'n') + plane},
        {"the character ends right at the cut", std::wstring(keep - 2, L'n') + plane + L"tail",
         utf16 ? std::wstring(keep - 2, L'n') + plane
               : std::wstring(keep - 2, L'n') + plane + L"t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        // Empties the log so that entry 0 belongs to this case.
        krta_clear_log(host_);
        KRTAL_SearchLayer(host_, object_, c.name.c_str());
        ASSERT_EQ(krta_call_count(host_), 1u);
        EXPECT_EQ(std::wstring(krta_call_at(host_, 0)->name), c.logged);
    }
}

// Logging off changes nothing a plug-in or a tool meets but the log itself: every call answers,
// acts, counts, notes its change for the watch list and records its errors as with logging on,
// for good handles and bad ones alike.
TEST_F(CallLogTest, LoggingOffChangesNothingButTheLog) {
    const uint32_t other = krta_host_create();  // another live host, whose handle is not ours
    const uint32_t other_layer = krta_add_layer(other, 0, L"elsewhere", 0, 0, 0, 0);
    const float t[4] = {1, 2, 3, 0};
    const float r[4] = {0, 45, 0, 0};
    const float level = 0.25f;
    // Each row is one action together with the outcome expected of it, and is run once with
    // logging on and once with it off. To cover another call, add a row; the loop below does the
    // comparing.
    const struct {
        const char *intent;
        // The handles are parameters because every run creates its own host, object and layer,
        // which do not exist yet when the table is built.
        std::function<intptr_t(uint32_t host, uint32_t object, uint32_t wing)> call;
        const char *error;  // what the one error names; null: none
        bool answers;       // a nonzero result
    } cases[] = {
        {"a layer placed",
         [&](uint32_t h, uint32_t, uint32_t w) { return KRTAL_MoveLayer(h, w, t, r, 0, 0, 0); },
         nullptr, true},
        {"a layer placed as it was (no bit changes)",
         [&](uint32_t h, uint32_t, uint32_t w) {
             // The first call brings the layer to the position that the second repeats. Only the
             // second result is returned, but the counters and the watch bit cover both calls.
             KRTAL_MoveLayer(h, w, t, r, 0, 0, 0);
             return KRTAL_MoveLayer(h, w, t, nullptr, 0, 0, 0);
         },
         nullptr, true},
        {"layer 0 placed",
         [&](uint32_t h, uint32_t, uint32_t) { return KRTAL_MoveLayer(h, 0, t, r, 0, 0, 0); },
         nullptr, false},
        {"an unknown layer placed",
         [&](uint32_t h, uint32_t, uint32_t) { return KRTAL_MoveLayer(h, 0x5555u, t, r, 0, 0, 0); },
         "unknown layer", false},
        {"a small integer placed as a layer",
         [&](uint32_t h, uint32_t, uint32_t) { return KRTAL_MoveLayer(h, 7u, t, r, 0, 0, 0); },
         "unknown layer", false},
        {"a layer placed through an unknown host",
         [&](uint32_t, uint32_t, uint32_t w) { return KRTAL_MoveLayer(0xBADu, w, t, r, 0, 0, 0); },
         "unknown host", false},
        {"another host's layer placed through that host",
         [&](uint32_t, uint32_t, uint32_t) {
             // This call leaves the host whose script is running and acts on the other one. Its
             // effect shows in the elsewhere state, not in the wing.
             return KRTAL_MoveLayer(other, other_layer, t, r, 0, 0, 0);
         },
         nullptr, true},
        {"a layer switched",
         [&](uint32_t h, uint32_t, uint32_t w) { return KRTAL_SwitchLayer(h, w, 0); }, nullptr,
         true},
        {"an unknown layer switched",
         [&](uint32_t h, uint32_t, uint32_t) { return KRTAL_SwitchLayer(h, 0x5555u, 0); },
         "unknown layer", false},
        {"transparency written",
         [&](uint32_t h, uint32_t, uint32_t w) {
             return KRTAL_EXT_RecallFunction(h, w, KRTA_PROP_TRANSPARENCY, 120, 0, 0);
         },
         nullptr, true},
        {"transparency out of range, clamped",
         [&](uint32_t h, uint32_t, uint32_t w) {
             // Out of range is an error and yet not a failure: the value is clamped and written,
             // the answer is nonzero and one error is recorded.
             return KRTAL_EXT_RecallFunction(h, w, KRTA_PROP_TRANSPARENCY, 300, 0, 0);
         },
         "outside 0..255", true},
        {"a light level written",
         [&](uint32_t h, uint32_t, uint32_t w) {
             // The light level travels as the address of a float inside an integer argument, so
             // level has to stay alive while the rows run.
             return KRTAL_EXT_RecallFunction(h, w, KRTA_PROP_LIGHT_LEVEL,
                                             reinterpret_cast<intptr_t>(&level), 0, 0);
         },
         nullptr, true},
        {"a light level from a null address",
         [&](uint32_t h, uint32_t, uint32_t w) {
             return KRTAL_EXT_RecallFunction(h, w, KRTA_PROP_LIGHT_LEVEL, 0, 0, 0);
         },
         "null address", false},
        {"an unknown property written",
         [&](uint32_t h, uint32_t, uint32_t w) {
             return KRTAL_EXT_RecallFunction(h, w, 77, 1, 0, 0);
         },
         "unsupported property", false},
        {"a property of an unknown layer written",
         [&](uint32_t h, uint32_t, uint32_t) {
             return KRTAL_EXT_RecallFunction(h, 0x5555u, KRTA_PROP_TRANSPARENCY, 1, 0, 0);
         },
         "unknown layer", false},
        {"the object's record asked for",
         [&](uint32_t h, uint32_t o, uint32_t) {
             return KRTAL_MoveAction(h, o, CMD_GET_RECORD, 0, 0, 0, 0);
         },
         nullptr, true},
        {"the record of a layer that is no object",
         [&](uint32_t h, uint32_t, uint32_t w) {
             // The wing is a known layer, but only objects have a record, so this error differs
             // from that of an unknown handle.
             return KRTAL_MoveAction(h, w, CMD_GET_RECORD, 0, 0, 0, 0);
         },
         "not an object", false},
        {"the record of an unknown layer",
         [&](uint32_t h, uint32_t, uint32_t) {
             return KRTAL_MoveAction(h, 0x5555u, CMD_GET_RECORD, 0, 0, 0, 0);
         },
         "unknown layer", false},
        {"a vector set",
         [&](uint32_t, uint32_t, uint32_t) {
             float v[4] = {};
             KRTA_Set3D(v, 4, 5, 6, 7);
             // The result of this row is made here: it is 1 only if all four numbers arrived in
             // their places.
             return intptr_t(v[0] == 4 && v[1] == 5 && v[2] == 6 && v[3] == 7);
         },
         nullptr, true},
        {"a null vector set",
         [&](uint32_t, uint32_t, uint32_t) {
             KRTA_Set3D(nullptr, 4, 5, 6, 7);
             // A fixed 0 to match the row's expectation; what this row really checks is the
             // recorded error.
             return intptr_t(0);
         },
         "null vector", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        // What one run leaves behind. The index is the logging flag: seen[0] is the run with
        // logging off, seen[1] the one with it on.
        struct Seen {
            intptr_t result;
            uint64_t calls;
            KrtaLayerState wing, elsewhere;
            uint64_t noted;        // the watch list's bit of the wing
        } seen[2] = {};
        // The counter is signed because the loop ends when it drops below 0. Each pass builds a
        // new host, so both runs start from the same state with empty counters and no errors.
        for (int32_t logging = 1; logging >= 0; --logging) {
            const uint32_t host = krta_host_create();
            const uint32_t object = krta_add_object(host, 0, L"plane", 0, 0, 0);
            const uint32_t wing = krta_add_layer(host, object, L"wing", 0, 0, 0, 0.5f);
            krta_attach_entry(host, object, ScriptEntry);
            krta_set_logging(host, logging);
            const float home[4] = {};
            // The other host outlives the passes, so its layer is moved back to the origin each
            // time. Otherwise the second run would start from wherever the first had left it.
            krta_place_layer(other, other_layer, home, home);
            Seen &s = seen[logging];
            // The script captures locals of this pass by reference, so it is set anew in each pass
            // before anything is sent.
            SetEntryScript([&](uint32_t h, uint32_t o, tagKRTAFILE *) {
                s.result = c.call(h, o, wing);
                return 0u;
            });
            const KrtaCallCounts *counts = krta_call_counts(host);
            ASSERT_NE(counts, nullptr);
            krta_watch_layers(host, &wing, 1);
            // Takes away whatever has been noted so far, so that the take after the send reports
            // only what the call under test caused.
            krta_take_watched_changes(host);
            uint64_t stamp_before = 0, stamp_after = 0;
            // The stamp is a second witness of a change. It is read before and after the send and
            // must agree with the watch bit in both directions: no missed change and no false one.
            krta_layer_stamps(host, &wing, 1, &stamp_before);
            krta_send(host, object, 1, 0, 0, 0, 0);
            s.calls = krta_calls_made(host);
            s.noted = krta_take_watched_changes(host);
            krta_layer_stamps(host, &wing, 1, &stamp_after);
            EXPECT_EQ(s.noted != 0, stamp_after != stamp_before)
                << "the watch list notes what the stamp shows, logging " << logging;
            krta_layer_state(host, wing, &s.wing);
            krta_layer_state(other, other_layer, &s.elsewhere);
            // With logging on, the log holds exactly as many entries as calls were counted, since
            // the host is new and its log was not cleared. With logging off it stays empty.
            EXPECT_EQ(krta_call_count(host), logging ? s.calls : 0u);
            // The counts the host keeps in its record are those its functions report.
            EXPECT_EQ(krta_call_counts(host), counts);
            EXPECT_EQ(counts->calls_made, s.calls);
            EXPECT_EQ(counts->logged, krta_call_count(host));
            EXPECT_EQ(counts->logging, logging);
            // Each run is held against the table first. Comparing only the two runs with each
            // other would pass if both were wrong in the same way.
            EXPECT_EQ(s.result != 0, c.answers) << "logging " << logging;
            std::vector<std::string> errors;
            for (uint32_t i = 0; i < krta_error_count(host); ++i)
                errors.emplace_back(krta_error_text(host, i));
            // Matching a list of one element also fails when the same error is recorded twice.
            if (c.error)
                EXPECT_THAT(errors, ::testing::ElementsAre(::testing::HasSubstr(c.error)))
                    << "logging " << logging;
            else
                EXPECT_THAT(errors, ::testing::IsEmpty()) << "logging " << logging;
            krta_host_destroy(host);
        }
        // Only zero or nonzero is compared, because a result can be an address, such as that of a
        // record, and each run has its own host.
        EXPECT_EQ(seen[0].result != 0, seen[1].result != 0);
        EXPECT_EQ(seen[0].calls, seen[1].calls) << "calls counted";
        EXPECT_EQ(seen[0].noted, seen[1].noted) << "the change noted for the watch list";
        // The states are compared as raw bytes, so every field counts without being named here.
        EXPECT_EQ(memcmp(&seen[0].wing, &seen[1].wing, sizeof seen[0].wing), 0)
            << "the layer's state";
        EXPECT_EQ(memcmp(&seen[0].elsewhere, &seen[1].elsewhere, sizeof seen[0].elsewhere), 0)
            << "the other host's layer";
    }
    // Destroyed only after the last row, since each pass resets and reads its layer.
    krta_host_destroy(other);
}

}  // namespace
