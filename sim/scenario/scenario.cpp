// The scenario parser: one step a line, tokens separated by blanks, '#' to the end of the line
// a comment.
#include "sim/scenario/scenario.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>
#include <stddef.h>

#include <algorithm>
#include <charconv>

#include "core/host_api.h"
#include "sim/scenario/check_names.h"
#include "sim/text/text.h"

namespace {

// A word of a line with its 1-based column.
struct Token {
    std::string text;
    int32_t column;
};


// Parse state of one line.
struct LineReader {
    const std::vector<Token> *tokens;
    size_t next;             // index of the next token
    int32_t end_column;      // column just past the line's last character (before a comment)
    ScenarioError *error;
};

// Splits a line into tokens, stopping at a comment.
std::vector<Token> SplitLine(const std::string &line, int32_t *end_column) {
    std::vector<Token> tokens;
    size_t i = 0;
    *end_column = 1;
    while (i < line.size() && line[i] != '#') {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#')
            ++i;
        tokens.push_back({line.substr(start, i - start), int32_t(start) + 1});
        *end_column = int32_t(i) + 1;
    }
    return tokens;
}

// Records an error at the reader's next token (or the end of the line) and returns false.
bool Fail(LineReader *reader, const std::string &expected) {
    if (reader->next < reader->tokens->size()) {
        const Token &t = (*reader->tokens)[reader->next];
        reader->error->column = t.column;
        reader->error->message = "expected " + expected + ", found \"" + TextExcerpt(t.text) + "\"";
    } else {
        reader->error->column = reader->end_column;
        reader->error->message = "expected " + expected + " before the end of the line";
    }
    return false;
}

bool AtEnd(const LineReader *reader) { return reader->next >= reader->tokens->size(); }

const Token &Peek(const LineReader *reader) { return (*reader->tokens)[reader->next]; }

// Whole decimal number of the token (optional leading '-'), within int32.
bool ReadWholeNumber(const std::string &text, int64_t *out) {
    if (text.empty()) return false;
    const char *begin = text.data(), *end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(begin, end, *out);
    return r.ec == std::errc() && r.ptr == end && *out >= INT32_MIN && *out <= INT32_MAX;
}

// A real: decimal or exponent form, or nan / inf (either sign).
bool ReadRealText(const std::string &text, float *out) {
    if (text.empty()) return false;
    const char *begin = text.data(), *end = text.data() + text.size();
    if (*begin == '+') ++begin;
    if (begin == end) return false;
    const std::from_chars_result r = std::from_chars(begin, end, *out);
    return r.ec == std::errc() && r.ptr == end;
}

// A unit of durations: its word, its length in ms, and the most fraction digits that still
// give whole milliseconds (1 ms, 6 ms, 36 ms at the finest).
struct DurationUnit {
    const char *word;
    int64_t ms;
    size_t fraction_digits;
};
const DurationUnit kDurationUnits[] = {
    {"ms", 1, 0}, {"s", 1000, 3}, {"min", 60000, 4}, {"h", 3600000, 5}};

// Milliseconds of a duration such as "250ms", "2s", "2.5s", "1.5min" or "2h".
bool ReadDurationText(const std::string &text, int64_t *ms) {
    size_t digits_end = 0;
    while (digits_end < text.size() && (isdigit((unsigned char)text[digits_end]) ||
                                        text[digits_end] == '.'))
        ++digits_end;
    const std::string number = text.substr(0, digits_end), unit = text.substr(digits_end);
    if (number.empty() || number[0] == '.' || number.back() == '.') return false;
    const size_t dot = number.find('.');
    if (dot != std::string::npos && number.find('.', dot + 1) != std::string::npos) return false;
    const std::string whole = number.substr(0, dot), fraction =
        dot == std::string::npos ? std::string() : number.substr(dot + 1);
    if (whole.size() > 9) return false;
    const int64_t whole_value = atoll(whole.c_str());
    for (const DurationUnit &u : kDurationUnits) {
        if (unit != u.word) continue;
        if (fraction.size() > u.fraction_digits) return false;  // finer than a millisecond
        std::string padded = fraction;
        padded.append(u.fraction_digits - fraction.size(), '0');
        int64_t step = u.ms;  // ms per last fraction digit
        for (size_t k = 0; k < u.fraction_digits; ++k) step /= 10;
        *ms = whole_value * u.ms + (padded.empty() ? 0 : atoll(padded.c_str()) * step);
        return true;
    }
    return false;
}

// Reads a duration token within 1 .. SCENARIO_MAX_DURATION_MS (0 allowed when allow_zero).
bool ReadDuration(LineReader *reader, bool allow_zero, int32_t *ms) {
    const char *expected =
        "a duration such as 500ms, 2.5s, 1.5min or 2h (whole milliseconds, at most 24h)";
    int64_t value = 0;
    if (AtEnd(reader) || !ReadDurationText(Peek(reader).text, &value) ||
        value > SCENARIO_MAX_DURATION_MS)
        return Fail(reader, expected);
    if (value == 0 && !allow_zero) return Fail(reader, "a duration above 0");
    *ms = int32_t(value);
    ++reader->next;
    return true;
}

// An integer parameter of a raw command: a number, on/off, or an @-token.
bool ReadIntParam(LineReader *reader, const char *what, IntParam *out) {
    if (AtEnd(reader)) return Fail(reader, what);
    const Token &t = Peek(reader);
    out->column = t.column;
    int64_t number = 0;
    if (t.text == "on" || t.text == "off") {
        out->number = t.text == "on" ? 1 : 0;
    } else if (t.text == "@aircraft") {
        out->kind = PARAM_AIRCRAFT;
    } else if (t.text == "@carrier") {
        out->kind = PARAM_CARRIER;
    } else if (t.text == "@geometry") {
        out->kind = PARAM_GEOMETRY;
    } else if (t.text == "@path") {
        out->kind = PARAM_PATH;
    } else if (t.text.compare(0, 7, "@layer:") == 0 && t.text.size() > 7) {
        std::wstring wide;
        std::string why;
        if (!WideName(t.text.substr(7), &wide, &why))
            return Fail(reader, "@layer:NAME with a name the host can hold (well-formed UTF-8, "
                                "at most " + std::to_string(kMaxNameChars) + " characters)");
        out->kind = PARAM_LAYER;
        out->layer = t.text.substr(7);
    } else if (ReadWholeNumber(t.text, &number)) {
        out->number = int32_t(number);
    } else {
        return Fail(reader, std::string(what) + " (a whole number, on, off, @aircraft, "
                                                "@carrier, @layer:NAME, @geometry or @path)");
    }
    ++reader->next;
    return true;
}

// A real parameter of a raw command.
bool ReadRealParam(LineReader *reader, const char *what, float *out) {
    if (AtEnd(reader) || !ReadRealText(Peek(reader).text, out))
        return Fail(reader, std::string(what) + " (a real number such as 6, -2.5 or 1e3)");
    ++reader->next;
    return true;
}

// The line must end here.
bool ExpectEnd(LineReader *reader) {
    if (AtEnd(reader)) return true;
    return Fail(reader, "the end of the line");
}

// Code of a raw command: a number or a readable command's word.
bool ReadCode(LineReader *reader, int32_t *code) {
    const char *expected = "a command code (a slot number, or a command word such as flaps)";
    if (AtEnd(reader)) return Fail(reader, expected);
    const Token &t = Peek(reader);
    int64_t number = 0;
    if (ReadWholeNumber(t.text, &number)) {
        if (number == CMD_INIT || number == CMD_TERMINATE)
            return Fail(reader, "a command other than init (-1) and terminate (-2), which the "
                                "simulator sends itself");
        if (number == CMD_ADVANCE)
            return Fail(reader, "a command other than advance (-3): use wait, advance or finish");
        *code = int32_t(number);
        ++reader->next;
        return true;
    }
    const CommandVerb *verb = FindCommandVerb(t.text);
    if (!verb || verb->code == kSequenceCode) return Fail(reader, expected);
    *code = verb->code;
    ++reader->next;
    return true;
}

// Slots whose param1 the plug-in reads as the address of a caller's record, with the token of
// the record of the right kind that the simulator owns.
struct AddressSlot {
    int32_t code;
    int32_t kind;         // ParamKind of the one token accepted besides 0
    const char *token;
    const char *record;
};
const AddressSlot kAddressSlots[] = {
    {38, PARAM_GEOMETRY, "@geometry", "GeometryRecord"},
    {40, PARAM_PATH, "@path", "PathState"},
};

// For a slot that reads param1 as an address: only 0 (a null address) or the token of the
// simulator's own record of that kind. A raw number or a handle would be dereferenced by the
// plug-in. False with the error at the param1 token.
bool CheckAddressParam(LineReader *reader, const ScenarioStep &step) {
    for (const AddressSlot &slot : kAddressSlots) {
        if (step.code != slot.code) continue;
        const IntParam &p1 = step.p1;
        if (p1.kind == slot.kind || (p1.kind == PARAM_NUMBER && p1.number == 0)) return true;
        reader->error->column = p1.column;
        reader->error->message = std::string("expected 0 (a null address) or ") + slot.token +
                                 " (slot " + std::to_string(slot.code) + " reads param1 as the "
                                 "address of a " + slot.record + "), found \"" +
                                 TextExcerpt((*reader->tokens)[reader->next - 1].text) + "\"";
        return false;
    }
    return true;
}

// An address token (@geometry, @path) is taken only as param1 of the slot that reads that
// record: anywhere else the plug-in would read the address as a number, and the command and
// its trace would change with where the record happens to lie. False with the error at the
// token, which was the last one read.
bool CheckAddressTokenPlace(LineReader *reader, const ScenarioStep &step, const IntParam &param,
                            const char *which) {
    if (param.kind != PARAM_GEOMETRY && param.kind != PARAM_PATH) return true;
    for (const AddressSlot &slot : kAddressSlots)
        if (&param == &step.p1 && step.code == slot.code && param.kind == slot.kind) return true;
    const AddressSlot &slot = kAddressSlots[param.kind == PARAM_GEOMETRY ? 0 : 1];
    reader->error->column = param.column;
    reader->error->message = std::string("expected a whole number, on, off, @aircraft, @carrier or "
                                         "@layer:NAME as ") + which + ", found \"" + slot.token +
                             "\" (an address, taken only as param1 of slot " +
                             std::to_string(slot.code) + ", which reads a " + slot.record + ")";
    return false;
}

// "send CODE [p1 [p2 [p3 [p4]]]]".
bool ParseSend(LineReader *reader, ScenarioStep *step) {
    step->kind = STEP_COMMAND;
    if (!ReadCode(reader, &step->code)) return false;
    if (!AtEnd(reader) && !ReadIntParam(reader, "param1", &step->p1)) return false;
    if (step->p1.column && !CheckAddressParam(reader, *step)) return false;
    if (!CheckAddressTokenPlace(reader, *step, step->p1, "param1")) return false;
    if (!AtEnd(reader) && !ReadIntParam(reader, "param2", &step->p2)) return false;
    if (!CheckAddressTokenPlace(reader, *step, step->p2, "param2")) return false;
    if (!AtEnd(reader) && !ReadRealParam(reader, "param3", &step->p3)) return false;
    if (!AtEnd(reader) && !ReadRealParam(reader, "param4", &step->p4)) return false;
    return ExpectEnd(reader);
}

// clang-format off
const PathFieldInfo kPathFields[] = {
    {"vehicle_layer", PATH_FIELD_HANDLE, offsetof(PathState, vehicle_layer), "the layer the step moves"},
    {"speed", PATH_FIELD_REAL, offsetof(PathState, speed), "the commanded speed, m/s"},
    {"position", PATH_FIELD_VECTOR, offsetof(PathState, position), "the rear reference point, m"},
    {"rotation", PATH_FIELD_VECTOR, offsetof(PathState, rotation), "rotation about x and z, heading y, deg"},
    {"target", PATH_FIELD_VECTOR, offsetof(PathState, target), "the target point, m"},
    {"front_point", PATH_FIELD_VECTOR, offsetof(PathState, front_point), "the front (steered) point, m"},
    {"steer_angle", PATH_FIELD_REAL, offsetof(PathState, steer_angle), "the steering angle, deg"},
    {"towing_tug", PATH_FIELD_HANDLE, offsetof(PathState, towing_tug), "the tug object; nonzero: towed"},
    {"tug_object", PATH_FIELD_HANDLE, offsetof(PathState, tug_object), "the object that takes the tug's step"},
    {"tug_body", PATH_FIELD_HANDLE, offsetof(PathState, tug_body), "the tug's body layer"},
    {"tug_position", PATH_FIELD_VECTOR, offsetof(PathState, tug_position), "the tug's rear reference point, m"},
    {"tug_rotation", PATH_FIELD_VECTOR, offsetof(PathState, tug_rotation), "the tug's rotation, heading y, deg"},
    {"hook_offset", PATH_FIELD_REAL, offsetof(PathState, hook_offset), "the tug's reference point to its hook, m"},
    {"tug_steer_angle", PATH_FIELD_REAL, offsetof(PathState, tug_steer_angle), "the tug's steering angle, deg"},
    {"bar_layer", PATH_FIELD_HANDLE, offsetof(PathState, bar_layer), "the tow-bar layer"},
    {"bar_position", PATH_FIELD_VECTOR, offsetof(PathState, bar_position), "the bar layer's translation, m"},
    {"bar_rotation", PATH_FIELD_VECTOR, offsetof(PathState, bar_rotation), "the bar layer's rotation, deg"},
    {"bar_length", PATH_FIELD_REAL, offsetof(PathState, bar_length), "the tow-bar length, m"},
    {"hook_point", PATH_FIELD_VECTOR, offsetof(PathState, hook_point), "the tug's hook, m"},
    {"bar_end", PATH_FIELD_VECTOR, offsetof(PathState, bar_end), "the bar's far end, m"},
};
// clang-format on

const uint32_t kPathFieldCount = sizeof kPathFields / sizeof kPathFields[0];

// Edits (insertions, deletions, substitutions) that turn a into b.
size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The path field nearest to text: at most two edits away, or a third of the name; null when
// none is that near.
const char *NearestPathField(const std::string &text) {
    const char *best = nullptr;
    size_t best_distance = 0;
    for (const PathFieldInfo &info : kPathFields) {
        const size_t length = strlen(info.name);
        // More letters apart than that is never near, and spares a long token the table.
        if (text.size() > length + 5 || length > text.size() + 5) continue;
        const size_t d = EditDistance(text, info.name);
        const bool near = d <= 2 || d * 3 <= length;
        if (near && (!best || d < best_distance)) best = info.name, best_distance = d;
    }
    return best;
}

// Reads a path field's name into *field (its index in kPathFields).
bool ReadPathFieldName(LineReader *reader, int32_t *field) {
    const Token &t = Peek(reader);
    for (uint32_t i = 0; i < kPathFieldCount; ++i) {
        if (t.text != kPathFields[i].name) continue;
        *field = int32_t(i);
        ++reader->next;
        return true;
    }
    const char *nearest = NearestPathField(t.text);
    reader->error->column = t.column;
    reader->error->message = "expected a field of the path record, found \"" +
                             TextExcerpt(t.text) + "\"";
    if (nearest) {
        reader->error->message += " (did you mean " + std::string(nearest) + "?)";
        return false;
    }
    std::string names;
    for (const PathFieldInfo &info : kPathFields)
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    reader->error->message += " (the fields: " + names + ")";
    return false;
}

// Reads a path field's reals: one for a real field, x y z for a vector. Each must be finite
// and within single precision.
bool ReadPathReals(LineReader *reader, const PathFieldInfo &info, float *reals) {
    const int32_t count = info.kind == PATH_FIELD_VECTOR ? 3 : 1;
    const char *axes[] = {"x", "y", "z"};
    for (int32_t k = 0; k < count; ++k) {
        const std::string which =
            count == 1 ? std::string("the value") : std::string("the ") + axes[k];
        const std::string expected = which + " of " + info.name + " (" + info.meaning +
                                     (count == 1 ? "" : "; x y z") +
                                     "): a finite real within single precision, such as 5, "
                                     "-2.5 or 1e3";
        if (AtEnd(reader) || !ReadRealText(Peek(reader).text, &reals[k]) || !isfinite(reals[k]))
            return Fail(reader, expected);
        ++reader->next;
    }
    return true;
}

// Reads a path field's handle: @aircraft, @carrier, @layer:NAME, or 0 for none. A raw number
// would name whatever object or layer happens to have it.
bool ReadPathHandle(LineReader *reader, const PathFieldInfo &info, IntParam *out) {
    const std::string expected = std::string("a layer or object for ") + info.name + " (" +
                                 info.meaning + "): @aircraft, @carrier, @layer:NAME or 0";
    if (AtEnd(reader)) return Fail(reader, expected);
    const std::string &text = Peek(reader).text;
    const bool token = text == "@aircraft" || text == "@carrier" ||
                       (text.compare(0, 7, "@layer:") == 0 && text.size() > 7);
    int64_t number = 1;
    if (!token && !(ReadWholeNumber(text, &number) && number == 0)) return Fail(reader, expected);
    return ReadIntParam(reader, info.name, out);
}

// "path [FIELD VALUE...]...": fields of the simulator's PathState in the order given; with
// no field, the whole record back to zero.
bool ParsePath(LineReader *reader, ScenarioStep *step) {
    step->kind = STEP_PATH;
    while (!AtEnd(reader)) {
        PathFieldValue value;
        if (!ReadPathFieldName(reader, &value.field)) return false;
        const PathFieldInfo &info = kPathFields[value.field];
        const bool ok = info.kind == PATH_FIELD_HANDLE ? ReadPathHandle(reader, info, &value.handle)
                                                       : ReadPathReals(reader, info, value.reals);
        if (!ok) return false;
        step->path_fields.push_back(value);
    }
    return true;
}

// Stores an argument's value into every target it names.
void StoreArg(ScenarioStep *step, int32_t target, int32_t whole, float real, bool is_real) {
    if (target & TO_P1) step->p1.number = is_real ? int32_t(real) : whole;
    if (target & TO_P2) step->p2.number = is_real ? int32_t(real) : whole;
    if (target & TO_P3) step->p3 = is_real ? real : float(whole);
    if (target & TO_P4) step->p4 = is_real ? real : float(whole);
    if (target & TO_CODE) step->code = whole;
}

// Reads one argument of a readable command.
bool ReadArg(LineReader *reader, const CommandArg &rule, ScenarioStep *step) {
    if (rule.kind == ARG_FLAG) {
        if (!AtEnd(reader) && Peek(reader).text == rule.words[0].word) {
            StoreArg(step, rule.fields, rule.words[0].value, 0.0f, false);
            ++reader->next;
        }
        return true;
    }
    if (AtEnd(reader) && rule.optional) return true;
    if (AtEnd(reader)) return Fail(reader, rule.what);
    const std::string &text = Peek(reader).text;
    int64_t number = 0;
    float real = 0.0f;
    bool ok = false;
    switch (rule.kind) {
    case ARG_SWITCH:
    case ARG_WORDS:
        ok = text == rule.words[0].word || text == rule.words[1].word;
        number = text == rule.words[0].word ? rule.words[0].value : rule.words[1].value;
        break;
    case ARG_PERCENT: ok = ReadWholeNumber(text, &number) && number >= 0 && number <= 100; break;
    case ARG_COUNT: ok = ReadWholeNumber(text, &number) && number >= 0; break;
    case ARG_INT: ok = ReadWholeNumber(text, &number); break;
    case ARG_SEQUENCE:
        ok = ReadWholeNumber(text, &number) && number >= SLOT_FIRST_SEQUENCE &&
             number <= SLOT_LAST_SEQUENCE;
        break;
    case ARG_REAL: ok = ReadRealText(text, &real); break;
    default: break;
    }
    if (!ok) return Fail(reader, rule.what);
    StoreArg(step, rule.fields, int32_t(number), real, rule.kind == ARG_REAL);
    ++reader->next;
    return true;
}

// A command word: its fixed parameters, then its arguments.
bool ParseVerb(LineReader *reader, const CommandVerb &verb, ScenarioStep *step) {
    step->kind = STEP_COMMAND;
    step->code = verb.code;
    if (verb.has_fixed_p1) step->p1.number = verb.fixed_p1;
    step->p1.kind = verb.p1_kind;
    step->p2.kind = verb.p2_kind;
    for (const CommandArg &rule : verb.args) {
        if (rule.kind == ARG_NONE) break;
        if (!ReadArg(reader, rule, step)) return false;
    }
    if (AtEnd(reader)) return true;
    return Fail(reader, "the end of the line (usage: " + CommandUsage(verb) + ")");
}

// "wait-idle SLOT [max DURATION]".
bool ParseWaitIdle(LineReader *reader, ScenarioStep *step) {
    step->kind = STEP_WAIT_IDLE;
    step->duration_ms = SCENARIO_DEFAULT_IDLE_LIMIT_MS;
    int64_t slot = 0;
    if (AtEnd(reader) || !ReadWholeNumber(Peek(reader).text, &slot) || slot < 0)
        return Fail(reader, "a slot number");
    step->slot = int32_t(slot);
    ++reader->next;
    if (AtEnd(reader)) return true;
    if (Peek(reader).text != "max") return Fail(reader, "max DURATION or the end of the line");
    ++reader->next;
    return ReadDuration(reader, false, &step->duration_ms) && ExpectEnd(reader);
}

// "advance MS": one frame of exactly that many milliseconds (0 allowed).
bool ParseAdvance(LineReader *reader, ScenarioStep *step) {
    step->kind = STEP_ADVANCE;
    int64_t ms = 0;
    if (AtEnd(reader) || !ReadWholeNumber(Peek(reader).text, &ms) || ms < 0 ||
        ms > SCENARIO_MAX_DURATION_MS)
        return Fail(reader, "a step in whole milliseconds from 0 to 86400000");
    step->duration_ms = int32_t(ms);
    ++reader->next;
    return ExpectEnd(reader);
}

// "aircraft-height METRES": where the run holds the aircraft's carrier, 0 to the highest.
bool ParseAircraftHeight(LineReader *reader, ScenarioStep *step) {
    step->kind = STEP_PLACE;
    float metres = 0.0f;
    if (AtEnd(reader) || !ReadRealText(Peek(reader).text, &metres) || !(metres >= 0.0f) ||
        metres > float(SCENARIO_MAX_HEIGHT_M))
        return Fail(reader, "a height above the ground in metres, from 0 to " +
                                std::to_string(SCENARIO_MAX_HEIGHT_M));
    step->p3 = metres;
    ++reader->next;
    return ExpectEnd(reader);
}

// "check NAME".
bool ParseCheck(LineReader *reader, ScenarioStep *step) {
    step->kind = STEP_CHECK;
    if (AtEnd(reader) || !IsCheckName(Peek(reader).text))
        return Fail(reader, "a check name (" + CheckNameList() + ")");
    step->check = Peek(reader).text;
    ++reader->next;
    return ExpectEnd(reader);
}

// Parses one line with at least one token.
bool ParseStep(LineReader *reader, ScenarioStep *step) {
    const std::string word = Peek(reader).text;
    ++reader->next;
    if (word == "send") return ParseSend(reader, step);
    if (word == "wait") {
        step->kind = STEP_WAIT;
        return ReadDuration(reader, false, &step->duration_ms) && ExpectEnd(reader);
    }
    if (word == "wait-idle") return ParseWaitIdle(reader, step);
    if (word == "advance") return ParseAdvance(reader, step);
    if (word == "finish") {
        step->kind = STEP_FINISH;
        return ExpectEnd(reader);
    }
    if (word == "check") return ParseCheck(reader, step);
    if (word == "path") return ParsePath(reader, step);
    if (word == "aircraft-height") return ParseAircraftHeight(reader, step);
    if (const CommandVerb *verb = FindCommandVerb(word)) return ParseVerb(reader, *verb, step);
    --reader->next;
    return Fail(reader, "a step: send, wait, wait-idle, advance, finish, check, path, "
                        "aircraft-height or a command word such as flaps (see docs/scenarios.md)");
}

}  // namespace

bool StepStartsRun(const ScenarioStep &step) {
    return step.kind == STEP_COMMAND || step.kind == STEP_WAIT || step.kind == STEP_ADVANCE ||
           step.kind == STEP_FINISH || step.kind == STEP_WAIT_IDLE;
}

bool ParseScenario(const std::string &text, const std::string &file, Scenario *out,
                   ScenarioError *error) {
    out->steps.clear();
    bool started = false;   // a step that plays or sends has been read
    size_t start = 0;
    int32_t line_number = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line_number;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t bad = FindBadUtf8(line);
        if (bad != std::string::npos) {
            error->file = file;
            error->line = line_number;
            error->column = int32_t(bad) + 1;
            error->message = "expected well-formed UTF-8 text (comments included), found the byte " +
                             TextExcerpt(line.substr(bad, 1));
            return false;
        }
        int32_t end_column = 1;
        const std::vector<Token> tokens = SplitLine(line, &end_column);
        if (tokens.empty()) continue;
        error->file = file;
        error->line = line_number;
        LineReader reader = {&tokens, 0, end_column, error};
        ScenarioStep step;
        step.line = line_number;
        if (!ParseStep(&reader, &step)) return false;
        if (step.kind == STEP_PLACE && started) {
            error->column = tokens[0].column;
            error->message = "expected aircraft-height before every command and wait (it places "
                             "the aircraft where the run starts), found it after them";
            return false;
        }
        started = started || StepStartsRun(step);
        for (const Token &token : tokens) step.text += (step.text.empty() ? "" : " ") + token.text;
        out->steps.push_back(step);
    }
    *error = ScenarioError();
    return true;
}

std::string FormatScenarioError(const ScenarioError &error) {
    return error.file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": " + error.message;
}

const PathFieldInfo *PathFields(uint32_t *count) {
    *count = kPathFieldCount;
    return kPathFields;
}
