// The call log: every host call a plug-in makes, in order, with its arguments; switchable off.
#include <wchar.h>

#include <gmock/gmock.h>

#include "tests/host/host_fixture.h"

namespace {

class CallLogTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        object_ = AddObject(L"plane");
        wing_ = krta_add_layer(host_, object_, L"wing", 0, 0, 0, 0.5f);
        krta_attach_entry(host_, object_, ScriptEntry);
        SetEntryScript([this](uint32_t host, uint32_t object, tagKRTAFILE *) {
            PlayScript(host, object);
            return 0u;
        });
    }

    // One call of every kind, in a known order.
    void PlayScript(uint32_t host, uint32_t object) {
        const uint32_t wing = KRTAL_SearchLayer(host, object, L"wing");
        const float t[4] = {1, 2, 3, 0};
        KRTAL_MoveLayer(host, wing, t, nullptr, 0, 0, 0);
        KRTAL_SwitchLayer(host, wing, 0);
        float got[4];
        KRTAL_GetMoveLayer(host, wing, got, nullptr, 0, 0, 0);
        KRTAL_EXT_Function(host, wing, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0);
        KRTAL_EXT_RecallFunction(host, wing, KRTA_PROP_TRANSPARENCY, 200, 0, 1);
        void *block = KRTA_AllocMemory(host, 12);
        block = KRTA_ResizeMemory(host, block, 24);
        KRTA_FreeMemory(host, block);
        float v[4];
        KRTA_Set3D(v, 4, 5, 6, 0);
        LightRecord light = {};
        light.kind = 3;
        light.range = 2.0f;
        light.colour[0] = 100;
        KRTA_SetLight(host, KRTA_FLASH_LIGHT, &light);
        KRTAL_MoveAction(host, object, CMD_GET_RECORD, 0, 0, 0, 0);
    }

    uint32_t object_ = 0, wing_ = 0;
};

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
    ASSERT_EQ(calls.size(), 12u);
    for (const KrtaCall &c : calls) {
        EXPECT_EQ(c.host, host_);
        EXPECT_EQ(c.depth, 1);
    }
    EXPECT_EQ(calls[0].handle, object_);
    EXPECT_STREQ(calls[0].name, L"wing");
    EXPECT_EQ(calls[0].result, intptr_t(wing_));

    EXPECT_EQ(calls[1].handle, wing_);
    EXPECT_EQ(calls[1].has_a, 1);
    EXPECT_EQ(calls[1].has_b, 0);
    EXPECT_THAT(calls[1].vector_a, ::testing::ElementsAre(1, 2, 3, 0));

    EXPECT_EQ(calls[2].code, 0);
    EXPECT_THAT(calls[3].vector_a, ::testing::ElementsAre(1, 2, 3, 0)) << "what was read";
    EXPECT_EQ(calls[4].code, KRTA_PROP_LIGHT_LEVEL);
    EXPECT_EQ(calls[4].real_args[0], 0.5f);
    EXPECT_EQ(calls[5].int_args[0], 200);

    EXPECT_EQ(calls[6].int_args[0], 12);
    EXPECT_NE(calls[6].result, 0);
    EXPECT_EQ(calls[7].int_args[0], calls[6].result) << "resize names the block it got";
    EXPECT_EQ(calls[7].int_args[1], 24);
    EXPECT_EQ(calls[8].int_args[0], calls[7].result);

    EXPECT_THAT(calls[9].vector_a, ::testing::ElementsAre(4, 5, 6, 0));
    EXPECT_EQ(calls[10].code, KRTA_FLASH_LIGHT);
    EXPECT_EQ(calls[10].vector_a[3], 2.0f);
    EXPECT_EQ(calls[10].int_args[0], 100);
    EXPECT_EQ(calls[11].code, CMD_GET_RECORD);
    EXPECT_EQ(calls[11].result, reinterpret_cast<intptr_t>(krta_record(host_, object_)));
}

TEST_F(CallLogTest, NestedCallsFollowTheCallThatMadeThem) {
    SetEntryScript([](uint32_t host, uint32_t object, tagKRTAFILE *record) -> uint32_t {
        if (record->command == 1) {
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
    EXPECT_EQ(calls[2].depth, 2);
    EXPECT_EQ(calls[3].code, 3);
    EXPECT_EQ(calls[3].depth, 1);
}

TEST_F(CallLogTest, SwitchedOffLogsNothingAndOnAgainResumes) {
    krta_set_logging(host_, 0);
    EXPECT_EQ(krta_logging(host_), 0);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    EXPECT_EQ(krta_call_count(host_), 0u);
    EXPECT_EQ(State(wing_).transparency, 200) << "the calls themselves still work";

    krta_set_logging(host_, 1);
    krta_send(host_, object_, 5, 0, 0, 0, 0);
    EXPECT_EQ(krta_call_count(host_), 12u);
    krta_clear_log(host_);
    EXPECT_EQ(krta_call_count(host_), 0u);
}

TEST_F(CallLogTest, CallsAreCountedWhetherLoggedOrNot) {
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
    krta_place_layer(host_, wing_, t, t);
    krta_find_layer(host_, object_, L"wing");
    State(wing_);
    EXPECT_EQ(krta_calls_made(host_), 24u);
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
    krta_send(host_, AddObject(L"bare"), 3, 0, 0, 0, 0);
    EXPECT_EQ(krta_call_count(host_), 0u);
}

TEST_F(CallLogTest, ClearingTheLogInsideANestedCallIsSafe) {
    SetEntryScript([this](uint32_t host, uint32_t object, tagKRTAFILE *record) -> uint32_t {
        if (record->command == 1) return uint32_t(KRTAL_MoveAction(host, object, 2, 0, 0, 0, 0));
        krta_clear_log(host_);
        KRTAL_SwitchLayer(host, 0, 9);
        return 5;
    });
    EXPECT_EQ(krta_send(host_, object_, 1, 0, 0, 0, 0), 5u);
    ASSERT_EQ(krta_call_count(host_), 1u);
    EXPECT_EQ(krta_call_at(host_, 0)->code, 9);
}

TEST_F(CallLogTest, LongNamesAreTruncatedInTheLog) {
    std::wstring name(KRTA_LOG_NAME_CHARS * 2, L'n');
    KRTAL_SearchLayer(host_, object_, name.c_str());
    ASSERT_EQ(krta_call_count(host_), 1u);
    EXPECT_EQ(wcslen(krta_call_at(host_, 0)->name), size_t(KRTA_LOG_NAME_CHARS - 1));
}

// A name cut for the log ends on a whole character: where wide characters are UTF-16, a
// surrogate pair that would be split by the cut is left out whole.
TEST_F(CallLogTest, TruncatedNamesKeepSurrogatePairsWhole) {
    const bool utf16 = sizeof(wchar_t) == 2;
    const std::wstring plane = L"\U0001F6E9";  // one character beyond the basic plane
    const size_t keep = KRTA_LOG_NAME_CHARS - 1;  // wide units the log holds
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
        krta_clear_log(host_);
        KRTAL_SearchLayer(host_, object_, c.name.c_str());
        ASSERT_EQ(krta_call_count(host_), 1u);
        EXPECT_EQ(std::wstring(krta_call_at(host_, 0)->name), c.logged);
    }
}

}  // namespace
