// The run checks on frames made up by the test: each one catches the fault it is about at the
// first frame that shows it, stays quiet when the invariant holds, and says when it does not
// apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/aircraft/aircraft.h"
#include "sim/run/checks.h"

namespace {

// A pellan-like scene with just the layers the checks read.
const char *const kLayers[] = {
    "pellan",    "nosegear",  "Z_1nose01", "Z_2nose01", "Z_1main01", "Z_2main01", "Z_e1low",
    "Z_e1high",  "Z_e2low",   "Z_e2high",  "atlightu",  "atlightd",  "wglightl",  "wglightr",
    "atl_all",   "tbr_L",     "Z_2wing01", "Z_3wing01", "Z_1wing01", "Z_4wing01", "Z_01t1Lshaft",
    "Z_01t1Rshaft",
};

class ChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scene_.facts = &kPellanFacts;
        for (const char *name : kLayers) scene_.layer_names.push_back(name);
        scene_.aircraft_index = Index("pellan");
        scene_.tug_body_index = Index("atl_all");
        scene_.tow_bar_index = Index("tbr_L");
        states_.assign(scene_.layer_names.size(), KrtaLayerState());
        for (KrtaLayerState &s : states_) s.visible = 1;
        At("nosegear").pivot[2] = -24.12f;  // one wheelbase ahead of the origin
        source_ = {this,       Watch,      MayDiffer, Layer,      LayerBefore, World,
                   Light,      AllLayers,  AllBefore, LightChanges, AnyLayer};
        run_ = StartChecks(scene_, memory_, &source_);
    }
    void TearDown() override { EndChecks(run_); }

    int32_t Index(const char *name) const {
        for (size_t i = 0; i < scene_.layer_names.size(); ++i)
            if (scene_.layer_names[i] == name) return int32_t(i);
        return -1;
    }
    KrtaLayerState &At(const char *name) { return states_[size_t(Index(name))]; }

    // The frame the test makes up, read as a run reads one: states_ now, previous_ before.
    static ChecksTest *Self(void *context) { return static_cast<ChecksTest *>(context); }
    static int32_t Watch(void *, const int32_t *, uint32_t) { return 0; }
    static int32_t MayDiffer(void *, int32_t) { return 1; }
    static const KrtaLayerState *Layer(void *c, int32_t i) { return &Self(c)->states_[size_t(i)]; }
    static const KrtaLayerState *LayerBefore(void *c, int32_t i) {
        return Self(c)->frame_ > 0 ? &Self(c)->previous_[size_t(i)] : nullptr;
    }
    static void World(void *c, int32_t i, float out[3]) {
        for (int32_t k = 0; k < 3; ++k) out[k] = Self(c)->states_[size_t(i)].world[k];
    }
    static const KrtaLightState *Light(void *c, int32_t) { return &Self(c)->light_; }
    static const KrtaLayerState *AllLayers(void *c) { return Self(c)->states_.data(); }
    static const KrtaLayerState *AllBefore(void *) { return nullptr; }
    static const uint8_t *LightChanges(void *) { return nullptr; }
    static const int32_t *AnyLayer(void *, uint32_t *) { return nullptr; }

    // Shows the current states as the next frame.
    void Observe(int32_t step_ms = 16, FlashSample flash = FlashSample()) {
        FrameView view;
        view.frame = frame_;
        view.advanced = frame_ > 0;
        view.step_ms = step_ms;
        view.source = &source_;
        view.memory = memory_;
        ObserveFrame(run_, view, flash);
        previous_ = states_;
        ++frame_;
    }

    CheckResult Result(const char *name, std::vector<std::string> required = {}) {
        ObserveTermination(run_, frame_ - 1, after_terminate_);
        FinishChecks(run_, required, &results_, &warnings_);
        for (const CheckResult &r : results_)
            if (r.name == name) return r;
        ADD_FAILURE() << "no check " << name;
        return CheckResult();
    }

    CheckScene scene_;
    FrameSource source_ = {};
    std::vector<KrtaLayerState> states_, previous_;
    KrtaLightState light_ = {};
    KrtaMemoryStats memory_ = {};
    KrtaMemoryStats after_terminate_ = {};
    CheckRun *run_ = nullptr;
    int64_t frame_ = 0;
    std::vector<CheckResult> results_;
    std::vector<RunWarning> warnings_;
};

TEST_F(ChecksTest, GearDoorsFailWhenAStrutMovesBehindAClosedDoor) {
    At("nosegear").rotation[0] = 120.0f;  // retracted: an end position, doors may be closed
    Observe();
    At("nosegear").rotation[0] = 100.0f;  // moving, doors open: fine
    At("Z_1nose01").rotation[2] = 80.0f;
    At("Z_2nose01").rotation[2] = -80.0f;
    Observe();
    At("nosegear").rotation[0] = 60.0f;   // moving, one door shut: the fault
    At("Z_2nose01").rotation[2] = 0.0f;
    Observe();
    Observe();
    const CheckResult r = Result("gear-doors");
    EXPECT_EQ(r.status, CHECK_FAILED);
    EXPECT_EQ(r.first_frame, 2);
    EXPECT_NE(r.message.find("Z_2nose01"), std::string::npos) << r.message;
}

TEST_F(ChecksTest, GearDoorsPassAtTheEndsAndAreNotApplicableWithoutGearMoves) {
    At("nosegear").rotation[0] = 120.0f;
    Observe();
    At("nosegear").rotation[0] = 0.0f;    // jumps between ends, doors closed: fine
    Observe();
    EXPECT_EQ(Result("gear-doors").status, CHECK_PASSED);
}

TEST_F(ChecksTest, GearDoorsWithoutPlacementsDoNotApply) {
    At("nosegear").rotation[0] = 0.0f;
    Observe();
    At("nosegear").world[1] = 3.0f;       // only a parent moved
    Observe();
    EXPECT_EQ(Result("gear-doors").status, CHECK_NOT_APPLICABLE);
}

// Places the aircraft, its tow bar and the tug as a correct towed step leaves them: aircraft
// heading h (layer yaw h - 180), bar end one wheelbase ahead, tug hook bar_length ahead of it.
void PlaceTow(std::vector<KrtaLayerState> *s, int32_t aircraft, int32_t bar, int32_t tug,
              double h, double nose_offset, double bar_stretch) {
    const double L = 24.12, hook = 3.5, length = 3.5, pi = 3.14159265358979323846;
    const double dx = sin(h / 180 * pi), dz = cos(h / 180 * pi);
    KrtaLayerState &a = (*s)[size_t(aircraft)], &b = (*s)[size_t(bar)], &t = (*s)[size_t(tug)];
    a.world[0] = 100.0f, a.world[2] = 50.0f;
    a.rotation[1] = float(h - 180.0);
    b.world[0] = float(100.0 + (L + nose_offset) * dx);
    b.world[2] = float(50.0 + (L + nose_offset) * dz);
    b.translation[0] = b.world[0];
    // The tug straight ahead of the bar, facing the same way.
    const double tx = b.world[0] + (length + bar_stretch + hook) * dx;
    const double tz = b.world[2] + (length + bar_stretch + hook) * dz;
    t.world[0] = float(tx), t.world[2] = float(tz);
    t.rotation[1] = float(h - 180.0);
}

TEST_F(ChecksTest, TowingHoldsNoseGearWheelbaseAndBarLength) {
    Observe();
    for (int32_t i = 0; i < 5; ++i) {
        PlaceTow(&states_, Index("pellan"), Index("tbr_L"), Index("atl_all"), 270.0 - 10.0 * i, 0, 0);
        Observe();
    }
    EXPECT_EQ(Result("tow-nose-at-bar-end").status, CHECK_PASSED);
    EXPECT_EQ(Result("tow-wheelbase").status, CHECK_PASSED);
    EXPECT_EQ(Result("tow-bar-length").status, CHECK_PASSED);
}

TEST_F(ChecksTest, TowingFaultsAreCaughtAtTheirFrame) {
    struct Case {
        const char *intent;
        double nose_offset, bar_stretch;
        const char *failing;
        const char *holding;
    };
    const Case cases[] = {
        {"nose gear short of the bar end", 0.05, 0.0, "tow-nose-at-bar-end", "tow-bar-length"},
        {"bar stretched", 0.0, 0.05, "tow-bar-length", "tow-wheelbase"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        EndChecks(run_);
        run_ = StartChecks(scene_, memory_, &source_);
        frame_ = 0;
        Observe();
        PlaceTow(&states_, Index("pellan"), Index("tbr_L"), Index("atl_all"), 250.0, 0, 0);
        Observe();
        PlaceTow(&states_, Index("pellan"), Index("tbr_L"), Index("atl_all"), 240.0, c.nose_offset,
                 c.bar_stretch);
        Observe();
        const CheckResult failing = Result(c.failing);
        EXPECT_EQ(failing.status, CHECK_FAILED);
        EXPECT_EQ(failing.first_frame, 2);
        EXPECT_EQ(Result(c.holding).status, CHECK_PASSED);
    }
}

TEST_F(ChecksTest, TowingDoesNotApplyWhileTheBarStays) {
    Observe();
    At("pellan").translation[0] = 5.0f;  // the aircraft drives off on its own
    At("pellan").world[0] = 5.0f;
    Observe();
    EXPECT_EQ(Result("tow-wheelbase").status, CHECK_NOT_APPLICABLE);
}

TEST_F(ChecksTest, FanTransparenciesMustAddUpTo255OnceDrawn) {
    Observe();  // nothing drawn yet: both 0
    At("Z_e1high").transparency = 255;
    At("Z_e2high").transparency = 255;
    Observe();
    At("Z_e1low").transparency = 127;
    At("Z_e1high").transparency = 128;
    Observe();
    At("Z_e2low").transparency = 100;  // engine 2 drawn half: 100 + 255
    Observe();
    const CheckResult r = Result("fan-transparency");
    EXPECT_EQ(r.status, CHECK_FAILED);
    EXPECT_EQ(r.first_frame, 3);
    EXPECT_NE(r.message.find("355"), std::string::npos) << r.message;
}

TEST_F(ChecksTest, FansNeverDrawnDoNotApply) {
    Observe();
    Observe();
    EXPECT_EQ(Result("fan-transparency").status, CHECK_NOT_APPLICABLE);
}

TEST_F(ChecksTest, LightMustStandAtTheFlashingLayer) {
    At("atlightu").world[1] = 4.0f;
    At("atlightu").world[2] = -5.0f;
    At("atlightd").world[1] = -2.5f;
    At("atlightd").world[2] = -5.0f;
    Observe();  // no light: nothing to check yet
    light_.present = 1;
    light_.record.position[1] = 5.5f;  // pellan raises the upper beacon's light by 1.5
    light_.record.position[2] = -5.0f;
    At("atlightu").level = 2.0f;
    Observe();
    light_.record.position[1] = -3.0f;  // lower beacon, lowered by 0.5, while the upper is dark
    At("atlightu").level = 0.0f;
    At("atlightd").level = 0.0f;       // the switch point: level 0 but the lower's turn
    Observe();
    EXPECT_EQ(Result("light-at-flash").status, CHECK_PASSED);
}

TEST_F(ChecksTest, LightAtTheWrongPlaceOrBeaconFails) {
    struct Case {
        const char *intent;
        float y;
        float upper_level, lower_level;
    };
    const Case cases[] = {
        {"at the upper beacon without its raise", 4.0f, 1.0f, 0.0f},
        {"at the lower beacon while the upper one is lit", -3.0f, 1.0f, 0.0f},
        {"nowhere near a flash layer", 20.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        EndChecks(run_);
        run_ = StartChecks(scene_, memory_, &source_);
        frame_ = 0;
        At("atlightu").world[1] = 4.0f;
        At("atlightd").world[1] = -2.5f;
        At("atlightu").level = c.upper_level;
        At("atlightd").level = c.lower_level;
        light_.present = 0;
        Observe();
        light_.present = 1;
        light_.record.position[1] = c.y;
        Observe();
        const CheckResult r = Result("light-at-flash");
        EXPECT_EQ(r.status, CHECK_FAILED);
        EXPECT_EQ(r.first_frame, 1);
    }
}

TEST_F(ChecksTest, AllocationAfterInitFailsAtItsFrame) {
    Observe();
    Observe();
    memory_.allocations += 1;
    Observe();
    const CheckResult r = Result("no-allocation-after-init");
    EXPECT_EQ(r.status, CHECK_FAILED);
    EXPECT_EQ(r.first_frame, 2);
}

TEST_F(ChecksTest, MemoryLeftAfterTerminateFails) {
    Observe();
    after_terminate_.blocks_in_use = 2;
    after_terminate_.bytes_in_use = 40;
    const CheckResult r = Result("memory-released");
    EXPECT_EQ(r.status, CHECK_FAILED);
    EXPECT_NE(r.message.find("2 blocks"), std::string::npos) << r.message;
}

TEST_F(ChecksTest, RequiredCheckThatNeverAppliedFails) {
    Observe();
    const CheckResult r = Result("gear-doors", {"gear-doors"});
    EXPECT_EQ(r.status, CHECK_FAILED);
    EXPECT_EQ(r.first_frame, -1) << "no frame broke it, so none is named";
    EXPECT_NE(r.message.find("never exercised"), std::string::npos);
}

// A scene that lacks a layer a check watches: the check that the run exercises or requires is
// not checkable and names the layer; one neither exercised nor required stays not applicable; a
// fault among the layers that are there is still a failure.
TEST_F(ChecksTest, ChecksWatchingALayerTheSceneLacksAreNotCheckable) {
    struct Case {
        const char *intent;
        const char *dropped;            // the layer the scene lacks
        const char *check;
        bool move_gear;                 // the nose strut moves between its ends
        bool shut_door;                 // ... with the door that is there shut
        std::vector<std::string> required;
        int32_t status;
    };
    const Case cases[] = {
        {"gear moved, a door missing", "Z_2nose01", "gear-doors", true, false, {}, CHECK_NOT_CHECKABLE},
        {"gear moved past a shut door that is there", "Z_2nose01", "gear-doors", true, true, {}, CHECK_FAILED},
        {"no gear move, not required", "Z_2nose01", "gear-doors", false, false, {}, CHECK_NOT_APPLICABLE},
        {"required, its strut missing", "Z_2wing01", "gear-doors", false, false, {"gear-doors"}, CHECK_NOT_CHECKABLE},
        {"a required tow check without the nose strut", "nosegear", "tow-wheelbase", false, false,
         {"tow-wheelbase"}, CHECK_NOT_CHECKABLE},
    };
    const CheckScene full = scene_;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        EndChecks(run_);
        scene_ = full;
        // The scene keeps its indexes; the dropped layer's name is one no fact names.
        scene_.layer_names[size_t(Index(c.dropped))] = std::string(c.dropped) + "_elsewhere";
        states_.assign(scene_.layer_names.size(), KrtaLayerState());
        run_ = StartChecks(scene_, memory_, &source_);
        frame_ = 0;
        const int32_t strut = Index("nosegear");
        if (strut >= 0) states_[size_t(strut)].rotation[0] = 120.0f;
        Observe();
        if (c.move_gear) {
            states_[size_t(strut)].rotation[0] = 60.0f;
            if (!c.shut_door) At("Z_1nose01").rotation[2] = 80.0f;
            Observe();
        }
        const CheckResult r = Result(c.check, c.required);
        EXPECT_EQ(r.status, c.status);
        if (c.status == CHECK_NOT_CHECKABLE) {
            EXPECT_NE(r.message.find(c.dropped), std::string::npos) << r.message;
        }
    }
}

// Beacon cycle positions before and after a step of the given length, from position e0.
FlashSample Cycle(int32_t e0, int32_t step, int32_t strobe_live = 0) {
    FlashSample f;
    f.valid = 1;
    f.beacon_running_before = f.beacon_running_after = 1;
    f.beacon_elapsed_before = e0;
    f.beacon_elapsed_after = (e0 + step) % 1000;
    f.beacon_cycle_ms = 1000;
    f.strobe_live = strobe_live;
    return f;
}

TEST_F(ChecksTest, FramesBeyondThirtyTwoBitsAreNamedAsTheyAre) {
    // Neither a signed nor an unsigned 32-bit number holds this frame or any after it.
    const int64_t far = (int64_t(1) << 32) + (int64_t(1) << 31) + 5;
    Observe();
    frame_ = far;
    At("nosegear").rotation[0] = 120.0f;
    Observe();
    At("nosegear").rotation[0] = 100.0f;
    At("Z_1nose01").rotation[2] = 80.0f;
    At("Z_2nose01").rotation[2] = -80.0f;
    Observe();
    At("nosegear").rotation[0] = 60.0f;  // moving behind a shut door: far + 2
    At("Z_2nose01").rotation[2] = 0.0f;
    Observe();
    memory_.allocations += 1;            // an allocation: far + 3
    Observe();
    Observe(1500, Cycle(0, 1500));       // every flash stepped over: far + 4
    after_terminate_.blocks_in_use = 1;  // left after CMD_TERMINATE, at the last frame
    Result("gear-doors");
    struct Expected {
        const char *check;
        int64_t first_frame;
    };
    const Expected expected[] = {
        {"gear-doors", far + 2},
        {"no-allocation-after-init", far + 3},
        {"memory-released", far + 4},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.check);
        const auto found = std::find_if(results_.begin(), results_.end(),
                                        [&e](const CheckResult &r) { return r.name == e.check; });
        ASSERT_NE(found, results_.end());
        EXPECT_EQ(found->status, CHECK_FAILED);
        EXPECT_EQ(found->first_frame, e.first_frame);
    }
    ASSERT_FALSE(warnings_.empty());
    for (const RunWarning &w : warnings_) {
        SCOPED_TRACE(w.message);
        EXPECT_EQ(w.name, "flash-not-shown");
        EXPECT_EQ(w.frame, far + 4);
        EXPECT_NE(w.message.find("frame " + std::to_string(far + 4)), std::string::npos);
    }
}

TEST_F(ChecksTest, FlashesBetweenFramesAreWarnedAbout) {
    struct Case {
        const char *intent;
        int32_t step;
        int32_t strobe_live;
        size_t warnings;
    };
    const Case cases[] = {
        {"60 fps shows every flash", 16, 1, 0},
        {"5 fps misses both beacon flashes and the left strobe", 200, 1, 3},
        {"5 fps without the strobes lighting the scene", 200, 0, 2},
        {"10 fps lands on 100 ms, where the lower beacon is dark", 100, 0, 2},
        {"a step a millisecond shorter than every flash passes over none", 99, 1, 0},
        {"one step over a whole cycle", 1500, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        EndChecks(run_);
        run_ = StartChecks(scene_, memory_, &source_);
        frame_ = 0;
        Observe(0);
        int32_t e = 0;
        for (int32_t t = 0; t < 3000; t += c.step) {
            Observe(c.step, Cycle(e, c.step, c.strobe_live));
            e = (e + c.step) % 1000;
        }
        Result("gear-doors");
        size_t flash_warnings = 0;
        for (const RunWarning &w : warnings_) flash_warnings += w.name == "flash-not-shown";
        EXPECT_EQ(flash_warnings, c.warnings);
    }
}

TEST_F(ChecksTest, CycleRestartedDuringTheStepIsNotCounted) {
    Observe(0);
    FlashSample f = Cycle(900, 200);
    f.beacon_elapsed_after = 50;  // not 900 + 200 - 1000: restarted inside the step
    Observe(200, f);
    Result("gear-doors");
    EXPECT_TRUE(warnings_.empty());
}

// The same checks reading frames of a stand-in host through the run's two frame readers: the
// watching reader (no trace) reads again only the layers whose stamp or level moved and leaves a
// check alone while nothing it watches moved; the whole-scene reader (the trace's) reads every
// layer. Each case moves one rarely-changing layer after still frames, with or without the fan
// blades turning every frame, and both readers must report the same first failing frame.
class ReadFramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = krta_host_create();
        const uint32_t aircraft = krta_add_object(host_, 0, L"pellan", 0, 0, 0);
        for (const char *name : kLayers) {
            const std::wstring wide(name, name + strlen(name));
            const uint32_t handle = std::string(name) == "pellan"
                                        ? aircraft
                                        : krta_add_layer(host_, aircraft, wide.c_str(), 0, 0, 0, 0);
            scene_.layer_names.push_back(name);
            handles_.push_back(handle);
        }
        scene_.facts = &kPellanFacts;
        scene_.aircraft_index = Index("pellan");
        scene_.tug_body_index = Index("atl_all");
        scene_.tow_bar_index = Index("tbr_L");
    }
    void TearDown() override { krta_host_destroy(host_); }

    int32_t Index(const char *name) const {
        for (size_t i = 0; i < scene_.layer_names.size(); ++i)
            if (scene_.layer_names[i] == name) return int32_t(i);
        return -1;
    }
    uint32_t Handle(const char *name) const { return handles_[size_t(Index(name))]; }

  public:
    void Turn(const char *name, int32_t axis, float degrees) {
        float rotation[4] = {0, 0, 0, 0};
        rotation[axis] = degrees;
        krta_place_layer(host_, Handle(name), nullptr, rotation);
    }
    // A transparency written as a plug-in writes it, during a call of the aircraft's entry.
    void SetTransparency(const char *name, int32_t value) {
        ASSERT_EQ(KRTAL_EXT_RecallFunction(host_, Handle(name), KRTA_PROP_TRANSPARENCY, value, 0, 0), 1);
    }

  protected:

    uint32_t host_ = 0;
    CheckScene scene_;
    std::vector<uint32_t> handles_;
};

// What one frame does to the scene.
using FrameAct = std::function<void(ReadFramesTest *)>;

// An entry point that plays the frame its command's param1 points at.
struct FrameOfTest {
    ReadFramesTest *test;
    FrameAct act;
};
uint32_t KRTA_CALL PlayFrameAct(uint32_t, uint32_t, tagKRTAFILE *record) {
    FrameOfTest *frame = reinterpret_cast<FrameOfTest *>(record->param1);
    frame->act(frame->test);
    return 1;
}

TEST_F(ReadFramesTest, EveryReaderFindsAFaultOfALayerThatRarelyMoves) {
    struct Case {
        const char *intent;
        const char *check;
        FrameAct start;          // before frame 0
        FrameAct fault;          // at frame kFaultFrame, nothing else
        bool blades_turn;        // the fans' bladed layers turn every frame
    };
    const int64_t kFaultFrame = 7, kFrames = 12;
    const FrameAct doors_open = [](ReadFramesTest *t) {
        t->Turn("nosegear", 0, 60.0f);
        t->Turn("Z_1nose01", 2, 80.0f);
        t->Turn("Z_2nose01", 2, -80.0f);
    };
    const FrameAct fans_drawn = [](ReadFramesTest *t) {
        t->SetTransparency("Z_e1high", 255);
        t->SetTransparency("Z_e2high", 255);
    };
    const Case cases[] = {
        {"a strut leaves its end behind shut doors", "gear-doors",
         [](ReadFramesTest *t) { t->Turn("nosegear", 0, 120.0f); },
         [](ReadFramesTest *t) { t->Turn("nosegear", 0, 60.0f); }, false},
        {"a door shuts while its strut stands between its ends", "gear-doors", doors_open,
         [](ReadFramesTest *t) { t->Turn("Z_2nose01", 2, 0.0f); }, false},
        {"the same, with the fan blades turning every frame", "gear-doors", doors_open,
         [](ReadFramesTest *t) { t->Turn("Z_2nose01", 2, 0.0f); }, true},
        {"one fan's transparencies stop adding up", "fan-transparency", fans_drawn,
         [](ReadFramesTest *t) { t->SetTransparency("Z_e2high", 200); }, false},
        {"the same, with the fan blades turning every frame", "fan-transparency", fans_drawn,
         [](ReadFramesTest *t) { t->SetTransparency("Z_e2high", 200); }, true},
    };
    for (const Case &c : cases) {
        for (const int32_t every_layer : {0, 1}) {
            SCOPED_TRACE(std::string(c.intent) + (every_layer ? ", whole-scene reader" : ", watching reader"));
            TearDown();
            SetUp();
            KrtaMemoryStats memory = {};
            FrameReader *reader = OpenFrameReader(host_, handles_, every_layer, 0);
            CheckRun *run = StartChecks(scene_, memory, SourceOf(reader));
            // The writes go through the host interface, as inside an entry-point call.
            krta_attach_entry(host_, Handle("pellan"), PlayFrameAct);
            for (int64_t f = 0; f < kFrames; ++f) {
                FrameOfTest frame = {this, [&](ReadFramesTest *t) {
                                   if (f == 0) c.start(t);
                                   if (f == kFaultFrame) c.fault(t);
                                   if (c.blades_turn) {
                                       t->Turn("Z_e1low", 0, float(f) * 7.0f);
                                       t->Turn("Z_e2low", 0, float(f) * 7.0f);
                                   }
                               }};
                krta_send(host_, Handle("pellan"), CMD_ADVANCE, reinterpret_cast<intptr_t>(&frame), 0, 0, 0);
                SampleFrame(reader, f);
                FrameView view;
                view.frame = f;
                view.advanced = f > 0;
                view.step_ms = 16;
                view.source = SourceOf(reader);
                view.memory = memory;
                ObserveFrame(run, view, FlashSample());
            }
            std::vector<CheckResult> results;
            std::vector<RunWarning> warnings;
            ObserveTermination(run, kFrames - 1, memory);
            FinishChecks(run, {}, &results, &warnings);
            const auto found = std::find_if(results.begin(), results.end(),
                                            [&c](const CheckResult &r) { return r.name == c.check; });
            ASSERT_NE(found, results.end());
            EXPECT_EQ(found->status, CHECK_FAILED) << found->message;
            EXPECT_EQ(found->first_frame, kFaultFrame);
            EXPECT_EQ(krta_error_count(host_), 0u);
            EndChecks(run);
            CloseFrameReader(reader);
        }
    }
}

// The watching reader over a stand-in host: a group may differ in every frame in which one of
// its layers changed (never only in some), reads again what changed and keeps the frame before,
// with a list of layers the host watches for it and with one too long for the host's list.
TEST(WatchingReader, AGroupMayDifferWheneverOneOfItsLayersChanged) {
    struct Row {
        const char *intent;
        std::vector<int32_t> turned, hidden;   // layers by scene index (size: the group alone)
        int32_t many_may_differ, one_may_differ;
    };
    for (const uint32_t size : {3u, 70u}) {
        SCOPED_TRACE(std::to_string(size) + " layers in the first group");
        const int32_t one = int32_t(size), unwatched = int32_t(size) + 1;
        const Row rows[] = {
            {"frame 0 reads everything", {}, {}, 1, 1},
            {"nothing changed", {}, {}, 0, 0},
            {"the first group's last layer turned", {one - 1}, {}, 1, 0},
            {"the lone layer hidden", {}, {one}, 0, 1},
            {"a layer no group watches turned", {unwatched}, {}, 0, 0},
            {"nothing changed again", {}, {}, 0, 0},
            {"the first group's first layer hidden and the lone layer turned", {one}, {0}, 1, 1},
        };
        const uint32_t host = krta_host_create();
        const uint32_t object = krta_add_object(host, 0, L"body", 0, 0, 0);
        std::vector<uint32_t> handles;
        for (int32_t i = 0; i <= unwatched; ++i)
            handles.push_back(krta_add_layer(host, object, (L"layer" + std::to_wstring(i)).c_str(), 0, 0, 0, 0));
        FrameReader *reader = OpenFrameReader(host, handles, 0, 0);
        const FrameSource *s = SourceOf(reader);
        std::vector<int32_t> many(size);
        for (int32_t i = 0; i < one; ++i) many[size_t(i)] = i;
        const int32_t many_group = s->watch(s->context, many.data(), size);
        const int32_t one_group = s->watch(s->context, &one, 1);
        std::vector<KrtaLayerState> before(handles.size());
        for (size_t f = 0; f < sizeof rows / sizeof rows[0]; ++f) {
            const Row &row = rows[f];
            SCOPED_TRACE(row.intent);
            for (const int32_t i : row.turned) {
                const float rotation[4] = {float(f), 0, 0, 0};
                krta_place_layer(host, handles[size_t(i)], nullptr, rotation);
            }
            for (const int32_t i : row.hidden) KRTAL_SwitchLayer(host, handles[size_t(i)], 0);
            SampleFrame(reader, int64_t(f));
            EXPECT_EQ(s->may_differ(s->context, many_group), row.many_may_differ);
            EXPECT_EQ(s->may_differ(s->context, one_group), row.one_may_differ);
            std::vector<KrtaLayerState> now(handles.size());
            krta_layer_states(host, handles.data(), uint32_t(handles.size()), 0, now.data());
            for (int32_t i = 0; i <= one; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(memcmp(s->layer(s->context, i), &now[size_t(i)], sizeof now[0]), 0);
                const KrtaLayerState *then = s->layer_before(s->context, i);
                if (f == 0) {
                    EXPECT_EQ(then, nullptr);
                } else {
                    ASSERT_NE(then, nullptr);
                    EXPECT_EQ(memcmp(then, &before[size_t(i)], sizeof now[0]), 0);
                }
            }
            before = now;
        }
        EXPECT_EQ(krta_error_count(host), 0u);
        CloseFrameReader(reader);
        krta_host_destroy(host);
    }
}

}  // namespace
