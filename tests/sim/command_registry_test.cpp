// The command registry: the documentation's table of command words is the one the registry
// makes, each word's usage line parses to what the registry says it sends, and the names of the
// codes are one per code.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands.h"
#include "sim/scenario/scenario.h"

namespace {

// The table that follows heading in a Markdown text: its lines, from the header row to the last
// row. Empty when the heading or its table is missing.
std::vector<std::string> TableAfter(const std::string &text, const std::string &heading) {
    std::istringstream in(text);
    std::vector<std::string> rows;
    std::string line;
    bool under = false;
    while (std::getline(in, line)) {
        if (!under) {
            under = line == heading;
            continue;
        }
        if (!line.empty() && line[0] == '|') rows.push_back(line);
        else if (!rows.empty()) break;
        else if (line.rfind("#", 0) == 0) break;   // the next section, no table in between
    }
    return rows;
}

// The lines of written that differ from made, each marked as a diff marks it: "-" what the file
// holds, "+" what it should hold instead.
std::string TableDiff(const std::vector<std::string> &written, const std::vector<std::string> &made) {
    std::string diff;
    const std::set<std::string> in_written(written.begin(), written.end());
    const std::set<std::string> in_made(made.begin(), made.end());
    for (const std::string &row : written)
        if (!in_made.count(row)) diff += "- " + row + "\n";
    for (const std::string &row : made)
        if (!in_written.count(row)) diff += "+ " + row + "\n";
    if (diff.empty() && written != made) diff = "(the same rows in another order)\n";
    return diff;
}

TEST(CommandRegistry, TheDocumentedTableOfCommandWordsIsTheRegistrys) {
    const std::string file = std::string(KRTA_SOURCE_DIR) + "/docs/scenarios.md";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file;
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> written = TableAfter(text.str(), "### Command words");
    ASSERT_FALSE(written.empty()) << file << " has no table under \"### Command words\"";
    const std::vector<std::string> made = CommandTableRows();
    EXPECT_TRUE(written == made) << file << ", the table of command words, differs from the registry "
                             << "(- as written, + as the registry makes it):\n"
                             << TableDiff(written, made);
}

// A line of the word with a value for each argument: its first word, its example, or 1.
std::string LineOf(const CommandVerb &verb, int32_t sequence_slot) {
    std::string line = verb.verb;
    for (const CommandArg &a : verb.args) {
        if (a.kind == ARG_NONE) break;
        if (a.kind == ARG_SWITCH || a.kind == ARG_WORDS || a.kind == ARG_FLAG) line += std::string(" ") + a.words[0].word;
        else if (a.kind == ARG_SEQUENCE) line += " " + std::to_string(sequence_slot);
        else if (a.example != 0.0f) line += " " + std::to_string(int64_t(a.example));
        else line += " 1";
    }
    return line;
}

// Every word, written with all its arguments, sends its code with each argument's value in
// every field the registry names, and its fixed parameters.
TEST(CommandRegistry, EveryWordParsesToTheCodeAndFieldsItLists) {
    uint32_t count = 0;
    const CommandVerb *verbs = CommandVerbs(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const CommandVerb &v = verbs[i];
        const std::string line = LineOf(v, SLOT_HALF_FLAPS);
        SCOPED_TRACE(line);
        Scenario s;
        ScenarioError error;
        ASSERT_TRUE(ParseScenario(line + "\n", "t.scn", &s, &error)) << FormatScenarioError(error);
        ASSERT_EQ(s.steps.size(), 1u);
        const ScenarioStep &step = s.steps[0];
        EXPECT_EQ(step.kind, STEP_COMMAND);
        EXPECT_EQ(step.code, v.code == kSequenceCode ? SLOT_HALF_FLAPS : v.code);
        EXPECT_EQ(step.p1.kind, v.p1_kind);
        EXPECT_EQ(step.p2.kind, v.p2_kind);
        if (v.has_fixed_p1 && !(v.args[0].fields & TO_P1) && !(v.args[1].fields & TO_P1)) {
            EXPECT_EQ(step.p1.number, v.fixed_p1);
        }
        for (const CommandArg &a : v.args) {
            if (a.kind == ARG_NONE) break;
            const float value = a.kind == ARG_SWITCH || a.kind == ARG_WORDS || a.kind == ARG_FLAG
                                    ? float(a.words[0].value)
                                    : a.example != 0.0f ? float(int64_t(a.example)) : 1.0f;
            if (a.fields & TO_P1) {
                EXPECT_EQ(step.p1.number, int32_t(value)) << a.name;
            }
            if (a.fields & TO_P2) {
                EXPECT_EQ(step.p2.number, int32_t(value)) << a.name;
            }
            if (a.fields & TO_P3) {
                EXPECT_EQ(step.p3, value) << a.name;
            }
            if (a.fields & TO_P4) {
                EXPECT_EQ(step.p4, value) << a.name;
            }
        }
        // Its usage line is what an extra word is told.
        ASSERT_FALSE(ParseScenario(line + " extra\n", "t.scn", &s, &error));
        EXPECT_NE(error.message.find("(usage: " + CommandUsage(v) + ")"), std::string::npos)
            << error.message;
    }
}

// One name a code, ascending; each command word's code is named by its first word; the
// sequences by their slot.
TEST(CommandRegistry, EveryCodeHasOneNameAndEveryWordsCodeIsNamed) {
    const std::vector<CommandName> &names = NamedCommands();
    for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1].code, names[i].code);
    uint32_t count = 0;
    const CommandVerb *verbs = CommandVerbs(&count);
    std::set<int32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        if (verbs[i].code == kSequenceCode || !seen.insert(verbs[i].code).second) continue;
        EXPECT_EQ(NameOfCode(verbs[i].code), verbs[i].verb);
    }
    for (const int32_t code : std::vector<int32_t>{CMD_INIT, CMD_TERMINATE, CMD_ADVANCE, CMD_GET_RECORD, SLOT_PATH_STEP})
        EXPECT_FALSE(NameOfCode(code).empty()) << code;
    EXPECT_EQ(NameOfCode(SLOT_FIRST_SEQUENCE), "sequence 2");
    EXPECT_EQ(NameOfCode(SLOT_LAST_SEQUENCE), "sequence 16");
    EXPECT_EQ(NameOfCode(63), "") << "an unused slot has no name";
    uint32_t titles = 0;
    const SequenceTitle *sequences = SequenceTitles(&titles);
    for (uint32_t i = 0; i < titles; ++i) EXPECT_EQ(sequences[i].slot, SLOT_FIRST_SEQUENCE + int32_t(i));
}

}  // namespace
