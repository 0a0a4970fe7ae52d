// The table of command words and the names of the codes, and what is made from them.
#include "sim/scenario/command_registry.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>

#include "core/commands.h"
#include "sim/scenario/scenario.h"
#include "sim/text/text.h"

namespace {

// Argument builders, so that each row of the table reads as the usage line does.
constexpr CommandArg NoArg() { return {ARG_NONE, 0, nullptr, nullptr, nullptr, 0, {}, 0.0f}; }
// The fields are a bit mask, so one word can feed several parameters: illumination passes TO_P1 |
// TO_P2, and "on" then stands for 1 in both.
constexpr CommandArg Switch(int32_t fields, const char *name, const char *what, int32_t optional = 0) {
    return {ARG_SWITCH, fields, name, what, nullptr, optional, {{"on", 1}, {"off", 0}}, 0.0f};
}
// The order of a and b is the order shown to the user: {"down", 1}, {"up", 0} reads as "down|up".
constexpr CommandArg Words(int32_t fields, const char *name, const char *what, ArgWord a, ArgWord b) {
    return {ARG_WORDS, fields, name, what, nullptr, 0, {a, b}, 0.0f};
}
// The bounds are not stored in the argument; ArgRange derives 0 to 100 from the kind.
constexpr CommandArg Percent(int32_t fields, const char *name, const char *what) {
    return {ARG_PERCENT, fields, name, what, "%", 0, {}, 0.0f};
}
// Serves the kinds ARG_INT, ARG_REAL and ARG_COUNT. An example left at 0.0f means there is none,
// and a null unit means the value has no unit; WriteArg leaves out both.
constexpr CommandArg Number(int32_t kind, int32_t fields, const char *name, const char *what,
                            const char *unit, int32_t optional, float example = 0.0f) {
    return {kind, fields, name, what, unit, optional, {}, example};
}
// The word doubles as the argument's name, and the argument is optional by nature: it is either
// written or not. The second word is null, so code that walks the words has to allow for that.
constexpr CommandArg Flag(int32_t fields, const char *word, const char *what) {
    return {ARG_FLAG, fields, word, what, nullptr, 1, {{word, 1}, {nullptr, 0}}, 0.0f};
}
// The value goes to the command code and not to a parameter, which is why the sequence verb
// carries kSequenceCode in place of a real code. The range in the text has to agree with
// SLOT_FIRST_SEQUENCE and SLOT_LAST_SEQUENCE, which ArgRange reports.
constexpr CommandArg SequenceSlot() {
    return {ARG_SEQUENCE, TO_CODE, "slot", "a sequence slot from 2 to 16", nullptr, 0, {}, 0.0f};
}

// The words, in the order the documentation lists them: the parts and lights by slot, then the
// queries and the host's own commands.
// clang-format off
const CommandVerb kVerbs[] = {
    {"reset", CMD_RESET, {NoArg(), NoArg(), NoArg()}, 0, 0, PARAM_NUMBER, PARAM_NUMBER,
     "Reset", nullptr, "rest-state reset"},
    {"level-layer", SLOT_LEVEL_LAYER, {NoArg(), NoArg(), NoArg()}, 0, 0, PARAM_NUMBER, PARAM_NUMBER,
     "Level layer", nullptr, "hides \"Level1\" (durro; pellan answers 0)"},
    {"sequence", kSequenceCode,
     {SequenceSlot(), Number(ARG_INT, TO_P1, "option", "the option (param1)", nullptr, 1),
      Number(ARG_REAL, TO_P4, "height", "the main-gear height (param4)", "m", 1)},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Sequence", "run",
     "flight-phase sequence; param1 OPTION, param4 HEIGHT"},
    {"illumination", SLOT_ILLUMINATION, {Switch(TO_P1 | TO_P2, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Illumination", nullptr, "param1 and param2 both 1 or 0"},
    {"pitch", SLOT_BODY_PITCH,
     {Number(ARG_REAL, TO_P3, "angle", "the pitch angle in degrees", "deg", 0, 5.0f),
      Number(ARG_REAL, TO_P4, "height", "the main-gear height", "m", 1), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Pitch", nullptr,
     "param3 pitch in degrees, param4 main-gear height"},
    {"spoilers", SLOT_SPOILERS, {Switch(TO_P1, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Spoilers", nullptr, "param1"},
    {"reversers", SLOT_REVERSERS, {Switch(TO_P1, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Reversers", nullptr, "param1"},
    {"flaps", SLOT_FLAPS, {Percent(TO_P1, "setting", "a flap setting from 0 to 100"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Flaps", nullptr, "param1, 0 to 100"},
    {"slats", SLOT_SLATS, {Percent(TO_P1, "setting", "a slat setting from 0 to 100"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Slats", nullptr, "param1, 0 to 100"},
    {"steer", SLOT_STEERING,
     {Number(ARG_REAL, TO_P3, "angle", "the steering angle in degrees", "deg", 0, 20.0f), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Steering", nullptr, "param3, degrees"},
    {"wheels", SLOT_WHEELS,
     {Words(TO_P1, "motion", "roll or stop", {"roll", 1}, {"stop", 0}),
      Number(ARG_REAL, TO_P3, "distance", "the distance rolled", "m", 1), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Wheels", nullptr,
     "param1 1 (free rolling) or 0 with param3 the distance rolled"},
    {"gear", SLOT_GEAR, {Words(TO_P1, "position", "down or up", {"down", 1}, {"up", 0}), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Gear", nullptr, "param1 1 / 0"},
    {"fans", SLOT_FANS, {Percent(TO_P1, "speed", "a fan speed from 0 to 100"), Flag(TO_P2, "together", "both engines at once"), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Fans", nullptr,
     "param1 target speed 0 to 100, param2 1 with `together` (else one engine after the other)"},
    {"beacons", SLOT_BEACONS, {Switch(TO_P1, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Beacons", nullptr, "param1"},
    {"wing-lights", SLOT_WING_LIGHTS, {Switch(TO_P1, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Wing lights", nullptr, "param1"},
    {"dim-light", SLOT_DIMMABLE_LIGHT, {Percent(TO_P1, "percent", "a brightness from 0 to 100"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Dim light", nullptr, "param1, 0 to 100"},
    {"landing-lights", SLOT_LANDING_LIGHTS,
     {Percent(TO_P1, "percent", "a brightness from 0 to 100"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Landing lights", nullptr, "param1, 0 to 100"},
    {"front-lights", SLOT_FRONT_LIGHTS,
     {Switch(TO_P1, "pair", "on or off for the light pair"),
      Switch(TO_P2, "frlight", "on or off for frlight", 1), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Front lights", "set",
     "param1 the light pair, param2 \"frlight\""},
    {"switched-light", SLOT_SWITCHED_LIGHT, {Switch(TO_P1, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Switched light", nullptr, "param1"},
    {"strobes", SLOT_STROBES, {Switch(TO_P1, "state", "on or off"), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Strobes", nullptr, "param1"},
    {"door", SLOT_DOOR, {Words(TO_P1, "position", "open or close", {"open", 1}, {"close", 0}), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Door", nullptr, "param1 1 / 0"},
    {"geometry", SLOT_GEOMETRY, {NoArg(), NoArg(), NoArg()}, 0, 0, PARAM_GEOMETRY, PARAM_NUMBER,
     "Geometry", nullptr, "param1 `@geometry`"},
    {"path-run", SLOT_PATH_RUN,
     {Number(ARG_COUNT, TO_P2, "speed", "a speed in km/h", "km/h", 0, 20.0f), Flag(TO_P4, "towed", "pulled by the tug"), NoArg()},
     1, 1, PARAM_NUMBER, PARAM_NUMBER, "Ground path", "start",
     "param1 1, param2 speed in km/h, param4 1 with `towed`"},
    {"path-stop", SLOT_PATH_RUN, {NoArg(), NoArg(), NoArg()}, 1, 0, PARAM_NUMBER, PARAM_NUMBER,
     "Ground path", "stop", "param1 0"},
    {"landing-run", SLOT_LANDING_RUN,
     {Number(ARG_REAL, TO_P3, "distance", "the starting distance in metres", "m", 0, 1000.0f),
      Number(ARG_INT, TO_P1, "option", "the option passed to the sequences", nullptr, 1), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_CARRIER, "Landing run", "start",
     "param3 the starting distance in metres, param1 OPTION, param2 `@carrier`"},
    {"remaining", CMD_REMAINING,
     {Number(ARG_INT, TO_P1, "slot", "a slot number", nullptr, 0, float(SLOT_GEAR)), NoArg(), NoArg()},
     0, 0, PARAM_NUMBER, PARAM_NUMBER, "Remaining", nullptr,
     "asks for the slot's remaining time; the answer is listed with the command"},
    {"lighting", CMD_LIGHTING, {NoArg(), NoArg(), NoArg()}, 0, 0, PARAM_NUMBER, PARAM_NUMBER,
     "Lighting", nullptr, "one extra lighting refresh"},
};

// The codes the scenario sends by number only, or never: the host's own commands and the path
// step.
const CommandName kUnwordedCodes[] = {
    {CMD_INIT, "init"},           {CMD_TERMINATE, "terminate"}, {CMD_ADVANCE, "advance"},
    {CMD_GET_RECORD, "get-record"}, {SLOT_PATH_STEP, "path-step"},
};

// Each row carries its slot, so readers need not work it out from the position.
// WriteCommandRegistry writes the rows in this order.
const SequenceTitle kSequenceTitles[] = {
    {SLOT_EXTERIOR_LIGHTS_ON, "exterior lights on"},
    {SLOT_BEACONS_ON, "beacons on"},
    {SLOT_FRONT_LIGHTS_AND_FLAPS, "front lights and flaps"},
    {SLOT_LANDING_LIGHTS_ON, "landing lights on"},
    {SLOT_TAKEOFF_ROTATION, "take-off rotation"},
    {SLOT_LIFT_OFF, "lift-off"},
    {SLOT_CLEAN_CONFIGURATION, "clean configuration"},
    {SLOT_HALF_FLAPS, "half flaps"},
    {SLOT_LANDING_CONFIGURATION, "landing configuration"},
    {SLOT_FLARE, "flare"},
    {SLOT_NOSE_LOWERING, "nose lowering"},
    {SLOT_SPOILERS_AND_REVERSERS, "spoilers and reversers"},
    {SLOT_FLAPS_AND_LANDING_LIGHTS_OFF, "flaps and landing lights off"},
    {SLOT_FRONT_LIGHTS_AND_BEACONS_OFF, "front lights and beacons off"},
    {SLOT_EXTERIOR_LIGHTS_OFF, "exterior lights off"},
};
// clang-format on

const uint32_t kVerbCount = sizeof kVerbs / sizeof kVerbs[0];
const uint32_t kSequenceCount = sizeof kSequenceTitles / sizeof kSequenceTitles[0];
// Slots 2 to 16 need 16 - 2 + 1 = 15 rows. Only the number of rows is compared, so a slot listed
// twice in place of another would still compile.
static_assert(sizeof kSequenceTitles / sizeof kSequenceTitles[0] ==
                  SLOT_LAST_SEQUENCE - SLOT_FIRST_SEQUENCE + 1,
              "a title for every sequence slot");

// The name of a kind, as the registry's JSON gives it.
const char *ArgKindName(int32_t kind) {
    // These words are part of the JSON output, so changing one changes what its readers see. A
    // kind added without a case here comes out as "none".
    switch (kind) {
    case ARG_SWITCH: return "switch";
    case ARG_WORDS: return "words";
    case ARG_PERCENT: return "percent";
    case ARG_COUNT: return "count";
    case ARG_INT: return "int";
    case ARG_REAL: return "real";
    case ARG_FLAG: return "flag";
    case ARG_SEQUENCE: return "sequence";
    default: return "none";
    }
}

// The arguments of a verb, without the ARG_NONE that ends them.
std::vector<const CommandArg *> ArgsOf(const CommandVerb &verb) {
    // The pointers lead into the verb's own args, so they are valid as long as the verb is; the
    // rows of kVerbs last for the whole program.
    std::vector<const CommandArg *> args;
    for (const CommandArg &a : verb.args) {
        // The first ARG_NONE ends the list, so a row must put its real arguments first. One placed
        // after a NoArg() would vanish from both the usage line and the JSON.
        if (a.kind == ARG_NONE) break;
        args.push_back(&a);
    }
    return args;
}

// An argument as the usage line writes it: its words, or its name in capitals.
std::string ArgUsage(const CommandArg &a) {
    // Flags return early because their second word is null and could not be joined like the pair
    // below.
    if (a.kind == ARG_FLAG) return a.name;
    // Switches and word pairs show the words to type, as in "roll|stop", so their name does not
    // appear in the usage line.
    if (a.kind == ARG_SWITCH || a.kind == ARG_WORDS)
        return std::string(a.words[0].word) + "|" + a.words[1].word;
    std::string upper = a.name;
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char &c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Writes "fields": the parameters (and code) an argument's value goes to.
void WriteArgFields(JsonOut *out, int32_t fields) {
    // The position of each name is its bit number in the mask, so the order must follow the TO_
    // constants. A mask with bits 0 and 1 set gives ["p1", "p2"].
    static const char *const names[] = {"p1", "p2", "p3", "p4", "code"};
    WriteKey(out, "fields");
    BeginArray(out);
    for (int32_t bit = 0; bit < 5; ++bit)
        if (fields & (1 << bit)) WriteString(out, names[bit]);
    EndArray(out);
}

// The range a number argument's value must lie in; false for one without bounds.
bool ArgRange(const CommandArg &a, int64_t *min, int64_t *max) {
    // The comma expression fills both bounds and then returns true. They are 64-bit, so the full
    // int32_t range fits without overflow.
    if (a.kind == ARG_PERCENT) return *min = 0, *max = 100, true;
    if (a.kind == ARG_SEQUENCE) return *min = SLOT_FIRST_SEQUENCE, *max = SLOT_LAST_SEQUENCE, true;
    // A count is a whole number that may not be negative, while ARG_INT below takes the full
    // signed range.
    if (a.kind == ARG_COUNT) return *min = 0, *max = INT32_MAX, true;
    if (a.kind == ARG_INT) return *min = INT32_MIN, *max = INT32_MAX, true;
    // Real numbers, switches, word pairs and flags end here with min and max untouched.
    return false;
}

// Unit, min and max, example and words are written only where the argument has them, so a reader
// of the JSON must accept their absence. The angle of "pitch" gets unit "deg" and example 5 but no
// min or max, because it is a real number.
void WriteArg(JsonOut *out, const CommandArg &a) {
    BeginObject(out);
    WriteStringField(out, "name", a.name);
    WriteStringField(out, "kind", ArgKindName(a.kind));
    WriteArgFields(out, a.fields);
    WriteKey(out, "optional");
    WriteBool(out, a.optional != 0);
    WriteStringField(out, "what", a.what);
    if (a.unit) WriteStringField(out, "unit", a.unit);
    int64_t min = 0, max = 0;
    if (ArgRange(a, &min, &max)) {
        WriteIntField(out, "min", min);
        WriteIntField(out, "max", max);
    }
    // Since 0 marks a missing example, an example of zero cannot be expressed in the table.
    if (a.example != 0.0f) WriteRealField(out, "example", a.example);
    if (a.kind == ARG_SWITCH || a.kind == ARG_WORDS || a.kind == ARG_FLAG) {
        WriteKey(out, "words");
        BeginArray(out);
        for (const ArgWord &w : a.words) {
            // A flag fills only the first of the two words, so the null one is skipped and its
            // list has a single entry.
            if (!w.word) continue;
            BeginObject(out);
            WriteStringField(out, "word", w.word);
            WriteIntField(out, "value", w.value);
            EndObject(out);
        }
        EndArray(out);
    }
    EndObject(out);
}

// Writes a verb's fixed parameters: "fixed": {"p1": 1} or {"p1": "@geometry"}.
void WriteFixed(JsonOut *out, const CommandVerb &v) {
    // The object is written even when nothing is fixed, so it is then empty but present for each
    // verb.
    WriteKey(out, "fixed");
    BeginObject(out);
    // The geometry kind takes precedence over a fixed number. has_fixed_p1 is separate from the
    // value because 0 is a real setting: path-run gives {"p1": 1} and path-stop gives {"p1": 0},
    // while a verb with nothing fixed gives no p1.
    if (v.p1_kind == PARAM_GEOMETRY) WriteStringField(out, "p1", "@geometry");
    else if (v.has_fixed_p1) WriteIntField(out, "p1", v.fixed_p1);
    // Parameter 2 has no fixed number, only a symbolic one: landing-run gives {"p2": "@carrier"}.
    if (v.p2_kind == PARAM_CARRIER) WriteStringField(out, "p2", "@carrier");
    else if (v.p2_kind == PARAM_AIRCRAFT) WriteStringField(out, "p2", "@aircraft");
    EndObject(out);
}

void WriteVerb(JsonOut *out, const CommandVerb &v) {
    BeginObject(out);
    WriteStringField(out, "verb", v.verb);
    WriteKey(out, "code");
    // The sequence verb has no code of its own; null tells the reader to take it from the argument
    // whose fields include "code".
    if (v.code == kSequenceCode) WriteNull(out);
    else WriteInt(out, v.code);
    WriteStringField(out, "label", v.label);
    // A verb without an action word uses its own word: "flaps" has the action "flaps", while
    // path-run has "start".
    WriteStringField(out, "action", v.action ? v.action : v.verb);
    WriteStringField(out, "usage", CommandUsage(v));
    WriteFixed(out, v);
    WriteKey(out, "args");
    BeginArray(out);
    for (const CommandArg *a : ArgsOf(v)) WriteArg(out, *a);
    EndArray(out);
    EndObject(out);
}

// What a verb sends, as the table of commands says it: the code (a minus sign for the host's
// own), or the sequence slot.
std::string SendsText(const CommandVerb &v) {
    // Tested first, so that the placeholder code is never printed as a number.
    if (v.code == kSequenceCode) return "SLOT (" + std::to_string(SLOT_FIRST_SEQUENCE) + " to " +
                                        std::to_string(SLOT_LAST_SEQUENCE) + ")";
    // The sign is written by hand, and the code is negated so that to_string adds no hyphen of its
    // own: a code of -5 shows the sign followed by 5.
    return v.code < 0 ? "\xE2\x88\x92" + std::to_string(-v.code) : std::to_string(v.code);
}

// Escapes the pipes of a Markdown table cell.
std::string TableCell(const std::string &text) {
    std::string cell;
    // An unescaped pipe would end the cell early, so "gear down|up" becomes "gear down\|up". Both
    // branches build a string because the conditional needs one common type.
    for (const char c : text) cell += c == '|' ? std::string("\\|") : std::string(1, c);
    return cell;
}

}  // namespace

const CommandVerb *CommandVerbs(uint32_t *count) {
    *count = kVerbCount;
    // The caller gets the table itself and not a copy, so it must not free it; the pointer stays
    // valid for the whole program.
    return kVerbs;
}

const CommandVerb *FindCommandVerb(const std::string &word) {
    // The match is exact and case-sensitive, and an unknown word gives null.
    for (const CommandVerb &v : kVerbs)
        if (word == v.verb) return &v;
    return nullptr;
}

std::string CommandUsage(const CommandVerb &verb) {
    // Each optional argument opens a bracket that closes at the end: later ones need it.
    std::string usage = verb.verb, closing;
    // The brackets nest: "sequence" has one required and two optional arguments and gives
    // "sequence SLOT [OPTION [HEIGHT]]". In a table row the optional arguments must therefore come
    // last, or a required one would end up inside the brackets.
    for (const CommandArg *a : ArgsOf(verb)) {
        usage += a->optional ? " [" : " ";
        usage += ArgUsage(*a);
        if (a->optional) closing += "]";
    }
    return usage + closing;
}

const SequenceTitle *SequenceTitles(uint32_t *count) {
    *count = kSequenceCount;
    return kSequenceTitles;
}

const std::vector<CommandName> &NamedCommands() {
    // Built on the first call and kept, so later calls return the same list and the reference
    // stays valid.
    static const std::vector<CommandName> names = [] {
        // The codes without a word go in first, so their names win over a verb with the same code.
        std::vector<CommandName> all(std::begin(kUnwordedCodes), std::end(kUnwordedCodes));
        for (const CommandVerb &v : kVerbs) {
            // The first name for a code stays. path-run and path-stop both send SLOT_PATH_RUN, so
            // that code is called "path-run", the earlier row. The sequence verb is left out
            // because its placeholder is not a code that is sent.
            const bool named = v.code == kSequenceCode ||
                               std::any_of(all.begin(), all.end(),
                                           [&](const CommandName &n) { return n.code == v.code; });
            if (!named) all.push_back({v.code, v.verb});
        }
        // Sorted by code, so negative codes come before the slots, whatever order the tables have.
        std::sort(all.begin(), all.end(),
                  [](const CommandName &a, const CommandName &b) { return a.code < b.code; });
        return all;
    }();
    return names;
}

std::string NameOfCode(int32_t code) {
    // Sequence slots are named by number, as in "sequence 7", the way a scenario line writes them.
    // NamedCommands has no entry for the sequence verb, so they must be handled here.
    if (code >= SLOT_FIRST_SEQUENCE && code <= SLOT_LAST_SEQUENCE)
        return "sequence " + std::to_string(code);
    for (const CommandName &n : NamedCommands())
        if (n.code == code) return n.name;
    // An empty result means the code has no name; callers have to expect it, because any number
    // can be passed in.
    return "";
}

void WriteCommandNames(JsonOut *out) {
    // Kept so that the caller's indent can be put back at the end; the writer is shared with the
    // rest of the document.
    const int32_t indent = out->indent;
    WriteKey(out, "command_names");
    BeginObject(out);
    // Changed only once the object is open, so the key and the opening brace still use the
    // caller's indent.
    out->indent = 0;
    // JSON keys have to be strings, so each code is turned into text. The temporary string lives
    // until the call returns.
    for (const CommandName &c : NamedCommands())
        WriteStringField(out, std::to_string(c.code).c_str(), c.name);
    // The sequence slots follow in a loop of their own, with names from NameOfCode, since
    // NamedCommands skips the sequence verb.
    for (int32_t slot = SLOT_FIRST_SEQUENCE; slot <= SLOT_LAST_SEQUENCE; ++slot)
        WriteStringField(out, std::to_string(slot).c_str(), NameOfCode(slot));
    EndObject(out);
    // Restored after the object is closed, so the closing brace is still written with indent 0.
    out->indent = indent;
}

void WriteCommandRegistry(JsonOut *out) {
    const int32_t indent = out->indent;
    // Set before the first key, unlike in WriteCommandNames, so both lists are written with indent
    // 0 from start to end.
    out->indent = 0;
    WriteKey(out, "commands");
    BeginArray(out);
    // Keeps the order of the table, so moving a row in kVerbs also moves it in the JSON, the table
    // rows and the usage text.
    for (const CommandVerb &v : kVerbs) WriteVerb(out, v);
    EndArray(out);
    WriteKey(out, "sequences");
    BeginArray(out);
    for (const SequenceTitle &s : kSequenceTitles) {
        BeginObject(out);
        WriteIntField(out, "slot", s.slot);
        WriteStringField(out, "title", s.title);
        EndObject(out);
    }
    EndArray(out);
    out->indent = indent;
}

std::vector<std::string> CommandTableRows() {
    std::vector<std::string> rows = {"| Word | Sends | Parameters |", "|---|---|---|"};
    // Only the usage goes through TableCell. The meaning is inserted as it stands, so a new one
    // must not contain a bare pipe.
    for (const CommandVerb &v : kVerbs)
        rows.push_back("| `" + TableCell(CommandUsage(v)) + "` | " + SendsText(v) + " | " + v.meaning +
                       " |");
    return rows;
}

std::string CommandUsageText() {
    size_t width = 0;
    // A first pass finds the longest usage, so the second can line up the column after it.
    for (const CommandVerb &v : kVerbs) width = std::max(width, CommandUsage(v).size());
    std::string text;
    for (const CommandVerb &v : kVerbs) {
        // No usage is longer than width, so the padding below is at least two spaces and the
        // unsigned subtraction cannot wrap. With a width of 30, a usage of 12 characters gets 20
        // spaces.
        const std::string usage = CommandUsage(v);
        text += "  " + usage + std::string(width + 2 - usage.size(), ' ') + "sends " +
                (v.code == kSequenceCode ? std::string("SLOT") : std::to_string(v.code)) + "\n";
    }
    return text;
}
