// The scenario format: what each kind of line becomes, and the error a bad line gets (file,
// line, column and what was expected).
#include <gtest/gtest.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "core/host_api.h"
#include "sim/scenario/scenario.h"

namespace {

// Feeds short texts to ParseScenario and compares what comes back: a ScenarioError for a refused
// text, or a Scenario whose steps hold a kind, code, parameters, duration and path fields. Three
// tables hold the rows for bad lines, good lines and path lines, and a loop over each table runs
// the same checks on every row, so a new case is usually a new row. The path tests also read the
// field table that PathFields returns, and one of them compares it with the layout of PathState.
// Every case parses into a fresh Scenario and ScenarioError, so nothing carries over from one to
// the next.
struct BadInput {
    // Shown through SCOPED_TRACE when a check fails, so it has to tell the row apart from its
    // neighbours.
    const char *intent;
    // The whole scenario text with its newlines, not a single line. It is a C string, so a zero
    // byte inside it would end the text early.
    const char *text;
    int32_t line;
    // Counted from 1 in bytes, a tab being one column. In "# \xc3\xa9t\xc3\xa9 \x80" each accented
    // letter takes two columns, which puts the stray byte at 9. A missing word is reported just
    // past the last word present: "flaps   # none" gives 6, not the 9 where the comment starts.
    int32_t column;
    const char *message_part;   // a piece the message must contain
};

// The limits behind some rows: 1.0005s is 1000.5 ms and 1.00001min is 60000.6 ms, both finer than
// a millisecond; 86401s is one second more than a day; 4294967296 is 2 to the power 32, one more
// than 32 bits can hold; 1e39 fits a double but not a float, whose largest value is about 3.4e38.
// Addresses depend on slot and position: @geometry is taken only as param1 of slot 38, and @path
// only as param1 of slot 40. A row that expects a UTF-8 error gives the column of the offending
// byte, not of the word around it.
const BadInput kBadInputs[] = {
    {"unknown step word", "flapz 30\n", 1, 1, "expected a step"},
    {"error on a later line, after comments and blanks", "# title\n\nflaps 30\nwait 1s\nbogus\n",
     5, 1, "expected a step"},
    {"setting above 100", "flaps 110\n", 1, 7, "flap setting from 0 to 100, found \"110\""},
    {"negative setting", "slats -5\n", 1, 7, "slat setting from 0 to 100"},
    {"missing setting", "flaps\n", 1, 6, "before the end of the line"},
    {"missing setting before a comment", "flaps   # none\n", 1, 6, "before the end of the line"},
    {"extra word after a full command", "flaps 30 40\n", 1, 10, "the end of the line (usage: flaps SETTING)"},
    {"switch word misspelt", "spoilers of\n", 1, 10, "on or off"},
    {"gear direction", "gear sideways\n", 1, 6, "down or up"},
    {"door word", "door shut\n", 1, 6, "open or close"},
    {"fan flag misspelt", "fans 50 togther\n", 1, 9, "usage: fans SPEED [together]"},
    {"sequence outside 2..16", "sequence 17\n", 1, 10, "a sequence slot from 2 to 16"},
    {"sequence height not a real", "sequence 7 0 high\n", 1, 14, "main-gear height"},
    {"pitch angle not a real", "pitch up\n", 1, 7, "pitch angle"},
    {"path-run speed negative", "path-run -3\n", 1, 10, "a speed in km/h"},
    {"wait without unit", "wait 3\n", 1, 6, "a duration such as 500ms, 2.5s"},
    {"wait of zero", "wait 0s\n", 1, 6, "a duration above 0"},
    {"wait finer than a millisecond", "wait 1.0005s\n", 1, 6, "a duration such as"},
    {"wait with fractional milliseconds", "wait 2.5ms\n", 1, 6, "a duration such as"},
    {"wait longer than a day", "wait 86401s\n", 1, 6, "at most 24h"},
    {"wait with a trailing word", "wait 1s please\n", 1, 9, "the end of the line"},
    {"wait-idle without a slot", "wait-idle\n", 1, 10, "a slot number"},
    {"wait-idle with a word other than max", "wait-idle 41 upto 3s\n", 1, 14, "max DURATION"},
    {"wait-idle max without a duration", "wait-idle 41 max\n", 1, 17, "a duration"},
    {"advance negative", "advance -1\n", 1, 9, "whole milliseconds"},
    {"finish with a parameter", "finish now\n", 1, 8, "the end of the line"},
    {"send without a code", "send\n", 1, 5, "a command code"},
    {"send with an unknown word", "send flapz 1\n", 1, 6, "a command code"},
    {"send of init", "send -1\n", 1, 6, "init (-1) and terminate (-2)"},
    {"send of terminate", "send -2\n", 1, 6, "init (-1) and terminate (-2)"},
    {"send of advance", "send -3 16\n", 1, 6, "use wait, advance or finish"},
    {"send param1 not a number", "send 23 lots\n", 1, 9, "param1"},
    {"send param1 beyond 32 bits", "send 23 4294967296\n", 1, 9, "param1"},
    {"send param2 empty layer token", "send 42 1 @layer:\n", 1, 11, "param2"},
    {"send param3 not a real", "send 20 0 0 six\n", 1, 13, "param3"},
    {"send param4 not a real", "send 20 0 0 6 1..5\n", 1, 15, "param4"},
    {"send with a fifth parameter", "send 20 0 0 6 1 2\n", 1, 17, "the end of the line"},
    {"unknown check", "check everything\n", 1, 7, "a check name (gear-doors"},
    {"check without a name", "check\n", 1, 6, "a check name"},
    {"tab-separated words keep their columns", "flaps\t200\n", 1, 7, "found \"200\""},
    {"a raw address for slot 38", "send 38 4096\n", 1, 9, "0 (a null address) or @geometry"},
    {"a raw address for slot 38 by its word", "send geometry -8\n", 1, 15, "or @geometry"},
    {"on for slot 38", "send 38 on\n", 1, 9, "or @geometry"},
    {"a handle for slot 40", "send 40 @aircraft 16\n", 1, 9, "0 (a null address) or @path"},
    {"the geometry record for slot 40", "send 40 @geometry 16\n", 1, 9, "or @path"},
    {"the path record for slot 38", "send 38 @path\n", 1, 9, "or @geometry"},
    {"an address on a slot that reads a number", "send 23 @path\n", 1, 9, "found \"@path\" (an address, taken only as param1 of slot 40"},
    {"the geometry record on a command word's slot", "send flaps @geometry\n", 1, 12, "taken only as param1 of slot 38"},
    {"an address as param2 of the slot that reads it in param1", "send 40 @path @path\n", 1, 15, "as param2, found \"@path\""},
    {"the geometry record as param2", "send 38 0 @geometry\n", 1, 11, "as param2"},
    {"an address on a code no slot has", "send 900 @geometry 5\n", 1, 10, "an address"},
    {"a byte that is not UTF-8 in the title comment", "# caf\xe9 au lait\nflaps 30\n", 1, 6, "well-formed UTF-8 text (comments included), found the byte \\xE9"},
    {"a cut sequence in a comment after a step", "flaps 30\nwait 1s # \xe2\x82\n", 2, 11, "well-formed UTF-8"},
    {"an encoded surrogate in a word", "flaps \xed\xa0\x80\n", 1, 7, "well-formed UTF-8"},
    {"an overlong slash in a comment-only line", "\n\n# \xc0\xaf\n", 3, 3, "well-formed UTF-8"},
    {"a stray continuation byte after good text", "# \xc3\xa9t\xc3\xa9 \x80\n", 1, 9, "well-formed UTF-8"},
    {"hours beyond a day", "wait 25h\n", 1, 6, "at most 24h"},
    {"minutes finer than a millisecond", "wait 1.00001min\n", 1, 6, "1.5min or 2h"},
    {"an unknown unit", "wait 3days\n", 1, 6, "500ms, 2.5s, 1.5min or 2h"},
    {"a layer name that is not UTF-8: the byte itself", "send 42 1 @layer:\xff\n", 1, 18, "well-formed UTF-8"},
    {"control bytes in a token are escaped", "flaps \x1b[31m\x07\n", 1, 7, "found \"\\x1B[31m\\x07\""},
    {"path: a misspelt field gets the nearest name", "path spede 5\n", 1, 6, "found \"spede\" (did you mean speed?)"},
    {"path: a misspelt long field", "path tug_steer_angel 3\n", 1, 6, "(did you mean tug_steer_angle?)"},
    {"path: a word near no field lists them all", "path xyzzyplugh 1\n", 1, 6, "(the fields: vehicle_layer, speed,"},
    {"path: a value where a field is due", "path speed 5 6\n", 1, 14, "a field of the path record, found \"6\""},
    {"path: a real field without its value", "path speed\n", 1, 11, "the value of speed (the commanded speed, m/s): a finite real"},
    {"path: a vector one real short at the end", "path target 0 0\n", 1, 16, "the z of target"},
    {"path: a vector one real short before the next field", "path target 0 0 speed 5\n", 1, 17, "the z of target (the target point, m; x y z): a finite real within single precision, such as 5, -2.5 or 1e3, found \"speed\""},
    {"path: a real that is a word", "path hook_offset far\n", 1, 18, "found \"far\""},
    {"path: a real beyond single precision", "path bar_length 1e39\n", 1, 17, "within single precision"},
    {"path: a negative real beyond single precision", "path position 0 -3.5e38 0\n", 1, 17, "the y of position"},
    {"path: infinity is no position", "path speed inf\n", 1, 12, "a finite real"},
    {"path: nan is no position", "path front_point 1 nan 2\n", 1, 20, "the y of front_point"},
    {"path: a raw handle", "path vehicle_layer 4098\n", 1, 20, "a layer or object for vehicle_layer (the layer the step moves): @aircraft, @carrier, @layer:NAME or 0, found \"4098\""},
    {"path: a negative raw handle", "path tug_object -1\n", 1, 17, "a layer or object for tug_object"},
    {"path: off is no handle", "path bar_layer off\n", 1, 16, "a layer or object for bar_layer"},
    {"path: an address is no handle", "path towing_tug @path\n", 1, 17, "a layer or object for towing_tug"},
    {"path: the geometry record is no handle", "path tug_body @geometry\n", 1, 15, "a layer or object for tug_body"},
    {"path: a layer token without a name", "path vehicle_layer @layer:\n", 1, 20, "found \"@layer:\""},
    {"path: a layer name that is not UTF-8: the byte itself", "path vehicle_layer @layer:\xff\n", 1, 27, "well-formed UTF-8"},
    {"path: a handle field without its value", "path vehicle_layer   # none\n", 1, 19, "before the end of the line"},
    {"path: a token where a field is due", "path @aircraft\n", 1, 6, "a field of the path record"},
    {"a height below the ground", "aircraft-height -1\n", 1, 17, "a height above the ground in metres, from 0 to 20000"},
    {"a height beyond the highest", "aircraft-height 20000.5\n", 1, 17, "from 0 to 20000"},
    {"nan is no height", "aircraft-height nan\n", 1, 17, "found \"nan\""},
    {"a height needs its metres", "aircraft-height\n", 1, 16, "before the end of the line"},
    {"one height a line", "aircraft-height 5 6\n", 1, 19, "the end of the line"},
    {"a height after the run has started", "aircraft-height 5\ncheck gear-doors\ngear up\naircraft-height 9\n", 4, 1, "before every command and wait"},
    {"a wait starts the run too", "wait 1s\naircraft-height 9\n", 2, 1, "where the run starts"},
    {"path: the error on a later field of a long line", "path vehicle_layer @aircraft speed 5 target 0 0 100 steer_angle x\n", 1, 65, "the value of steer_angle"},
};

TEST(ScenarioParser, BadLinesNameFileLineColumnAndWhatWasExpected) {
    for (const BadInput &bad : kBadInputs) {
        // Adds the row's intent to every failure message in this pass of the loop; without it a
        // failure would show only the line of the check, which all rows share.
        SCOPED_TRACE(bad.intent);
        Scenario scenario;
        ScenarioError error;
        // An accepted bad line ends the whole test here, because the checks below would then read
        // an error that was not filled in. The checks after it use EXPECT, so one row can report
        // several differences and the loop goes on.
        ASSERT_FALSE(ParseScenario(bad.text, "bad.scn", &scenario, &error));
        EXPECT_EQ(error.file, "bad.scn");
        EXPECT_EQ(error.line, bad.line);
        EXPECT_EQ(error.column, bad.column);
        // Only a part of the message is compared, so the wording around it can change without
        // touching the table. On a failure the full message is printed.
        EXPECT_NE(error.message.find(bad.message_part), std::string::npos) << error.message;
        const std::string formatted = FormatScenarioError(error);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. For "flaps 110" the text must begin with "bad.scn:1:7: expected ", which
        // also means that every message in the table reads on from the word "expected".
        EXPECT_EQ(formatted.rfind("bad.scn:" + std::to_string(bad.line) + ":" +
                                      std::to_string(bad.column) + ": expected ", 0),
                  0u)
            << formatted;
    }
}

// What a good line turns into.
struct GoodLine {
    const char *intent;
    const char *text;
    // Decides which of the other columns are compared: the code and the parameters only for
    // STEP_COMMAND, and p3 also for STEP_PLACE. The zeros in those columns on the other rows are
    // filler.
    int32_t kind;
    // The number the step sends, whether the line gave a number, a word after send, or a command
    // of its own: "send 23 100" and "flaps 30" both end up with code 23.
    int32_t code;
    // The kind says how the number is to be read. For a token such as @carrier or @layer:NAME the
    // kind carries the meaning and the number stays 0.
    int32_t p1_kind, p1;
    int32_t p2_kind, p2;
    // Compared exactly with the parsed floats, which works because the values used, such as 0.25
    // and -2.5, have an exact binary form.
    float p3, p4;
    // Compared for every kind, so a command or a placed height must leave it at 0.
    int32_t duration_ms;
};

// Shows how words turn into parameters. "path-run 36 towed" becomes code 41 with param1 1 to
// start, the speed 36 in param2 and the towed flag as 1 in param4, while "path-stop" is the same
// code with param1 0. "sequence 10 1 20" uses the slot as the code, the option as param1 and the
// height as param4. Durations end up in whole milliseconds: 0.00001h is 0.036 s, so 36, and 24h is
// 86400000, the longest accepted and still well within an int32_t.
const GoodLine kGoodLines[] = {
    {"raw command by number", "send 23 100", STEP_COMMAND, 23, PARAM_NUMBER, 100, PARAM_NUMBER, 0, 0, 0, 0},
    {"raw command by word, reals", "send pitch 0 0 6 0.25", STEP_COMMAND, 20, PARAM_NUMBER, 0, PARAM_NUMBER, 0, 6, 0.25f, 0},
    {"raw reset", "send 0", STEP_COMMAND, 0, PARAM_NUMBER, 0, PARAM_NUMBER, 0, 0, 0, 0},
    {"raw on/off and a layer token", "send 42 on @layer:pellan 1000", STEP_COMMAND, 42, PARAM_NUMBER, 1, PARAM_LAYER, 0, 1000, 0, 0},
    {"raw negative number", "send 25 -7", STEP_COMMAND, 25, PARAM_NUMBER, -7, PARAM_NUMBER, 0, 0, 0, 0},
    {"flaps", "flaps 30", STEP_COMMAND, 23, PARAM_NUMBER, 30, PARAM_NUMBER, 0, 0, 0, 0},
    {"illumination sets both flags", "illumination on", STEP_COMMAND, 19, PARAM_NUMBER, 1, PARAM_NUMBER, 1, 0, 0, 0},
    {"gear up retracts", "gear up", STEP_COMMAND, 27, PARAM_NUMBER, 0, PARAM_NUMBER, 0, 0, 0, 0},
    {"fans in sequence", "fans 80", STEP_COMMAND, 28, PARAM_NUMBER, 80, PARAM_NUMBER, 0, 0, 0, 0},
    {"fans together", "fans 80 together", STEP_COMMAND, 28, PARAM_NUMBER, 80, PARAM_NUMBER, 1, 0, 0, 0},
    {"wheels stop with a distance", "wheels stop -2.5", STEP_COMMAND, 26, PARAM_NUMBER, 0, PARAM_NUMBER, 0, -2.5f, 0, 0},
    {"front lights, one channel given", "front-lights on", STEP_COMMAND, 34, PARAM_NUMBER, 1, PARAM_NUMBER, 0, 0, 0, 0},
    {"sequence with option and height", "sequence 10 1 20", STEP_COMMAND, 10, PARAM_NUMBER, 1, PARAM_NUMBER, 0, 0, 20, 0},
    {"geometry passes the record", "geometry", STEP_COMMAND, 38, PARAM_GEOMETRY, 0, PARAM_NUMBER, 0, 0, 0, 0},
    {"path run towed", "path-run 36 towed", STEP_COMMAND, 41, PARAM_NUMBER, 1, PARAM_NUMBER, 36, 0, 1, 0},
    {"path stop", "path-stop", STEP_COMMAND, 41, PARAM_NUMBER, 0, PARAM_NUMBER, 0, 0, 0, 0},
    {"landing run flies the aircraft's carrier", "landing-run 1000 1", STEP_COMMAND, 42, PARAM_NUMBER, 1, PARAM_CARRIER, 0, 1000, 0, 0},
    {"carrier token", "send 42 0 @carrier 500 0", STEP_COMMAND, 42, PARAM_NUMBER, 0, PARAM_CARRIER, 0, 500, 0, 0},
    {"remaining-time query", "remaining 27", STEP_COMMAND, -5, PARAM_NUMBER, 27, PARAM_NUMBER, 0, 0, 0, 0},
    {"wait in seconds with a fraction", "wait 2.5s", STEP_WAIT, 0, 0, 0, 0, 0, 0, 0, 2500},
    {"wait in milliseconds, comment after", "wait 16ms # one frame", STEP_WAIT, 0, 0, 0, 0, 0, 0, 0, 16},
    {"advance of zero", "advance 0", STEP_ADVANCE, 0, 0, 0, 0, 0, 0, 0, 0},
    {"finish", "  finish", STEP_FINISH, 0, 0, 0, 0, 0, 0, 0, 0},
    {"wait-idle with its default limit", "wait-idle 41", STEP_WAIT_IDLE, 0, 0, 0, 0, 0, 0, 0, SCENARIO_DEFAULT_IDLE_LIMIT_MS},
    {"wait-idle with a limit", "wait-idle 42 max 90s", STEP_WAIT_IDLE, 0, 0, 0, 0, 0, 0, 0, 90000},
    {"wait in hours", "wait 2h", STEP_WAIT, 0, 0, 0, 0, 0, 0, 0, 7200000},
    {"wait in minutes with a fraction", "wait 1.5min", STEP_WAIT, 0, 0, 0, 0, 0, 0, 0, 90000},
    {"wait in hours to the finest fraction", "wait 0.00001h", STEP_WAIT, 0, 0, 0, 0, 0, 0, 0, 36},
    {"wait-idle up to a day", "wait-idle 41 max 24h", STEP_WAIT_IDLE, 0, 0, 0, 0, 0, 0, 0, 86400000},
    {"slot 40 with the simulator's path record", "send 40 @path 16", STEP_COMMAND, 40, PARAM_PATH, 0, PARAM_NUMBER, 16, 0, 0, 0},
    {"slot 38 with a null address", "send 38 0", STEP_COMMAND, 38, PARAM_NUMBER, 0, PARAM_NUMBER, 0, 0, 0, 0},
    {"the aircraft held in the air where the run starts", "aircraft-height 100", STEP_PLACE, 0, 0, 0, 0, 0, 100, 0, 0},
    {"a layer named beyond U+FFFF", "send 42 1 @layer:\xF0\x9F\x9A\x80", STEP_COMMAND, 42, PARAM_NUMBER, 1, PARAM_LAYER, 0, 0, 0, 0},
};

// A token of 10 MB, or of binary bytes, is quoted as a short excerpt with its size; bytes that
// are not UTF-8 at all are named by the first of them.
TEST(ScenarioParser, LongAndBinaryTokensAreQuotedShort) {
    // 10 << 20 is 10485760 bytes, far too long to repeat in a message. The 5000 control bytes test
    // the excerpt in another way: written as \x01 each of them takes four characters, so the limit
    // has to hold after escaping. The byte 0xFE can't occur in UTF-8, so that text is refused for
    // its first byte rather than quoted as a word.
    const std::pair<std::string, const char *> cases[] = {
        {"flaps " + std::string(10 << 20, 'x') + "\n", "bytes in all)"},
        {"flaps " + std::string(5000, '\x01') + "\n", "bytes in all)"},
        {std::string(100000, '\xfe') + "\n", "found the byte \\xFE"}};
    for (const auto &[text, piece] : cases) {
        Scenario scenario;
        ScenarioError error;
        ASSERT_FALSE(ParseScenario(text, "long.scn", &scenario, &error));
        // The failure text is cut to 400 characters as well, so that a message which did echo the
        // token would not flood the test log.
        EXPECT_LT(error.message.size(), 400u) << error.message.substr(0, 400);
        EXPECT_NE(error.message.find(piece), std::string::npos) << error.message;
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // would wrongly count as being below 0x20.
        for (char c : error.message)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "control bytes are escaped";
    }
}

TEST(ScenarioParser, EachKindOfLineBecomesItsStep) {
    for (const GoodLine &good : kGoodLines) {
        SCOPED_TRACE(good.intent);
        Scenario scenario;
        ScenarioError error;
        ASSERT_TRUE(ParseScenario(std::string("# title\n") + good.text + "\n", "good.scn", &scenario,
                                  &error))
            << FormatScenarioError(error);
        // Fatal, because the next line takes the first step without looking. It also shows that
        // the title comment makes no step of its own.
        ASSERT_EQ(scenario.steps.size(), 1u);
        const ScenarioStep &step = scenario.steps[0];
        EXPECT_EQ(step.line, 2);
        EXPECT_EQ(step.kind, good.kind);
        EXPECT_EQ(step.duration_ms, good.duration_ms);
        // A placed height travels in p3, the one parameter such a step is checked for:
        // "aircraft-height 100" must give 100.
        if (good.kind == STEP_PLACE) {
            EXPECT_EQ(step.p3, good.p3);
        }
        // The remaining kinds have no code or parameters to compare, so the row ends here.
        if (good.kind != STEP_COMMAND) continue;
        EXPECT_EQ(step.code, good.code);
        EXPECT_EQ(step.p1.kind, good.p1_kind);
        EXPECT_EQ(step.p1.number, good.p1);
        EXPECT_EQ(step.p2.kind, good.p2_kind);
        EXPECT_EQ(step.p2.number, good.p2);
        EXPECT_EQ(step.p3, good.p3);
        EXPECT_EQ(step.p4, good.p4);
    }
}

// A path line: the fields it sets, in the order given, with their values.
struct PathCase {
    const char *intent;
    const char *text;
    std::vector<std::string> fields;     // names, in the order given
    // One inner list per field, holding one number for a plain real and three for a vector. A
    // handle has an empty list to keep the positions lined up.
    std::vector<std::vector<float>> reals;  // per field: its reals (none for a handle)
    // Any value from 0 up marks the field as a handle and names the expected kind, so the mark for
    // other fields has to be negative.
    std::vector<int32_t> handle_kinds;   // per field: ParamKind of its handle (-1: not a handle)
};

// A bare "path" is a good line with an empty field list, which is how a scenario resets the
// record. A field given twice stays as two entries, 5 and then -25, so the last one wins only when
// the fields are applied in order. A null handle is written 0 and comes back as PARAM_NUMBER, not
// as a layer kind.
const PathCase kPathCases[] = {
    {"no field resets the record", "path", {}, {}, {}},
    {"no field before a comment", "path   # back to zero", {}, {}, {}},
    {"the manual drive", "path vehicle_layer @aircraft speed 5 target 0 0 100",
     {"vehicle_layer", "speed", "target"}, {{}, {5}, {0, 0, 100}}, {PARAM_AIRCRAFT, -1, -1}},
    {"a field twice keeps both, in order", "path speed 5 speed -2.5e1",
     {"speed", "speed"}, {{5}, {-25}}, {-1, -1}},
    {"towed: every handle kind", "path towing_tug @layer:atl tug_object @carrier tug_body 0 bar_layer @layer:tbr_L",
     {"towing_tug", "tug_object", "tug_body", "bar_layer"}, {{}, {}, {}, {}},
     {PARAM_LAYER, PARAM_CARRIER, PARAM_NUMBER, PARAM_LAYER}},
    {"the largest and the least normal single-precision reals", "path bar_end 3.4028234e38 -3.4028234e38 1.17549435e-38",
     {"bar_end"}, {{3.4028234e38f, -3.4028234e38f, 1.17549435e-38f}}, {-1}},
    {"every vector field", "path position 1 2 3 rotation 4 5 6 front_point 7 8 9 tug_position 1 0 1 tug_rotation 0 90 0 bar_position 2 0 2 bar_rotation 0 45 0 hook_point 3 0 3",
     {"position", "rotation", "front_point", "tug_position", "tug_rotation", "bar_position", "bar_rotation", "hook_point"},
     {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 0, 1}, {0, 90, 0}, {2, 0, 2}, {0, 45, 0}, {3, 0, 3}},
     {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"every other real field", "path steer_angle -30 hook_offset 2.5 tug_steer_angle 12 bar_length 4",
     {"steer_angle", "hook_offset", "tug_steer_angle", "bar_length"}, {{-30}, {2.5f}, {12}, {4}},
     {-1, -1, -1, -1}},
};

TEST(ScenarioParser, PathLinesSetTheirFieldsInOrder) {
    uint32_t count = 0;
    // The parsed values refer to fields by their index in this table, so the names in the rows can
    // be checked only by looking them up here.
    const PathFieldInfo *fields = PathFields(&count);
    for (const PathCase &c : kPathCases) {
        SCOPED_TRACE(c.intent);
        Scenario scenario;
        ScenarioError error;
        ASSERT_TRUE(ParseScenario(std::string(c.text) + "\n", "path.scn", &scenario, &error))
            << FormatScenarioError(error);
        ASSERT_EQ(scenario.steps.size(), 1u);
        const ScenarioStep &step = scenario.steps[0];
        EXPECT_EQ(step.kind, STEP_PATH);
        // Fatal, since the loop below uses the row's index on the parsed fields too.
        ASSERT_EQ(step.path_fields.size(), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const PathFieldValue &v = step.path_fields[i];
            // Checked before the index is used. The conversion to unsigned also catches a negative
            // index, which would turn into a huge number and fail the comparison.
            ASSERT_LT(uint32_t(v.field), count);
            EXPECT_EQ(fields[v.field].name, c.fields[i]);
            if (c.handle_kinds[i] >= 0) {
                EXPECT_EQ(fields[v.field].kind, PATH_FIELD_HANDLE);
                EXPECT_EQ(v.handle.kind, c.handle_kinds[i]);
                EXPECT_EQ(v.handle.number, 0);
                // Columns start at 1, so anything above 0 means that the parser noted where the
                // token stood, for use in later messages.
                EXPECT_GT(v.handle.column, 0);
                // A handle has no reals to compare, so the row's empty list is skipped.
                continue;
            }
            // Goes by the length of the row's list, so a plain real compares one value and a
            // vector three. Exact comparison holds even at the edges of the float range, since
            // text and literal must round to the same float.
            for (size_t k = 0; k < c.reals[i].size(); ++k) EXPECT_EQ(v.reals[k], c.reals[i][k]) << k;
        }
    }
}

// The fields tile the record: in record order, each starting where the one before ends (a
// handle or a real 4 bytes, a vector 16), the last ending with the record, no name twice.
TEST(ScenarioParser, PathFieldsTileTheRecord) {
    uint32_t count = 0;
    const PathFieldInfo *fields = PathFields(&count);
    // Where the next field must start. The first field is a handle, so it has to sit at offset 0
    // and moves this on to 4; a real takes another 4 and a vector 16.
    size_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(fields[i].offset, end) << "a gap or an overlap before it";
        // A vector is three numbers in the text but takes 16 bytes of the record, so the step is
        // not 12.
        end = fields[i].offset + (fields[i].kind == PATH_FIELD_VECTOR ? 16 : 4);
        // Compares the characters, not the pointers, against every earlier name. Two fields of the
        // same name could not both be reached from a path line.
        for (uint32_t j = 0; j < i; ++j) EXPECT_STRNE(fields[i].name, fields[j].name);
    }
    // Catches a member added at the end of PathState without an entry in the table, which the
    // check for gaps inside the loop cannot see.
    EXPECT_EQ(end, sizeof(PathState));
    // Ties the two ends of the table to named members, because sizes alone would also fit a table
    // whose equal-sized fields were swapped there.
    EXPECT_EQ(fields[0].offset, offsetof(PathState, vehicle_layer));
    EXPECT_EQ(fields[count - 1].offset, offsetof(PathState, bar_end));
}

// The parameters of a raw send are wider than path fields here: nan is accepted as param4, while
// "path front_point 1 nan 2" is refused.
TEST(ScenarioParser, RealParametersTakeNanAndExponents) {
    Scenario scenario;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario("send 41 1 36 1e3 nan\ncheck gear-doors\n", "x.scn", &scenario, &error));
    ASSERT_EQ(scenario.steps.size(), 2u);
    EXPECT_EQ(scenario.steps[0].p3, 1000.0f);
    // NaN is the only value that differs from itself, and EXPECT_EQ with NaN would fail on a
    // correct result.
    EXPECT_TRUE(scenario.steps[0].p4 != scenario.steps[0].p4);
    EXPECT_EQ(scenario.steps[1].kind, STEP_CHECK);
    EXPECT_EQ(scenario.steps[1].check, "gear-doors");
}

TEST(ScenarioParser, LayerTokenKeepsItsNameAndColumn) {
    Scenario scenario;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario("send 42 1 @layer:X_flap0101 500\n", "x.scn", &scenario, &error));
    // The name is kept without the "@layer:" in front, but the column is that of the whole token:
    // "send 42 1 " is ten bytes, so the @ stands at 11.
    EXPECT_EQ(scenario.steps[0].p2.layer, "X_flap0101");
    EXPECT_EQ(scenario.steps[0].p2.column, 11);
}

TEST(ScenarioParser, WellFormedUtf8IsTakenInCommentsAndNames) {
    Scenario scenario;
    ScenarioError error;
    // The literal is split before the "d" because a hex escape takes in every hex digit that
    // follows: unsplit, \xa4d would be read as one number too large for a char.
    ASSERT_TRUE(ParseScenario("# caf\xc3\xa9 \xe2\x9c\x88 \xf0\x9f\x9b\xab\nsend 42 1 @layer:r\xc3\xa4" "d 5 # \xc3\xbc\n",
                              "good.scn", &scenario, &error))
        << FormatScenarioError(error);
    ASSERT_EQ(scenario.steps.size(), 1u);
    EXPECT_EQ(scenario.steps[0].p2.layer, "r\xc3\xa4" "d");
}

TEST(ScenarioParser, EmptyAndCommentOnlyTextsHaveNoSteps) {
    // An empty text is a valid scenario with no steps, not an error. The last text checks that a
    // carriage return before the newline, as in files from Windows, is not taken for a word.
    for (const char *text : {"", "\n\n", "# only a title\n   # and a note\n", "\r\n"}) {
        SCOPED_TRACE(text);
        Scenario scenario;
        ScenarioError error;
        ASSERT_TRUE(ParseScenario(text, "empty.scn", &scenario, &error));
        EXPECT_TRUE(scenario.steps.empty());
    }
}

}  // namespace
