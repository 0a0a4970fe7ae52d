// The scenario language's commands, written once: each command word with the code it sends, its
// arguments (where each value goes, what it may be, its words and labels), the flight-phase
// sequences' titles and the name of every code. The parser reads lines with it; --help, the
// command names of index.json, summary.json and the live stand's events, the live stand's
// controls and the table of docs/scenarios.md are all made from it.
#ifndef KRTA_SIM_SCENARIO_COMMAND_REGISTRY_H
#define KRTA_SIM_SCENARIO_COMMAND_REGISTRY_H

#include <stdint.h>

#include <string>
#include <vector>

struct JsonOut;

// How a command word's argument is read.
enum ArgKind {
    ARG_NONE = 0,
    ARG_SWITCH,     // on / off (1 / 0)
    ARG_WORDS,      // one of two words, each with its value
    ARG_PERCENT,    // whole number 0 .. 100
    ARG_COUNT,      // whole number 0 or above
    ARG_INT,        // any signed 32-bit number
    ARG_REAL,       // a real
    ARG_FLAG,       // an optional word; present: its value, absent: 0
    ARG_SEQUENCE    // a sequence slot 2 .. 16, which becomes the command code
};

// Where an argument's value goes (a mask): the command's parameters or its code.
enum ArgField { TO_P1 = 1, TO_P2 = 2, TO_P3 = 4, TO_P4 = 8, TO_CODE = 16 };

// A word an argument takes and the value it stands for.
struct ArgWord {
    const char *word;
    int32_t value;
};

// One argument of a command word.
struct CommandArg {
    int32_t kind;           // ArgKind
    int32_t fields;         // ArgField mask
    const char *name;       // short name, in capitals in the usage line ("setting"); for a
                            // flag, its word
    const char *what;       // how an error and a control's tooltip name it
    const char *unit;       // "deg", "m", "km/h"; null: none
    int32_t optional;       // 1: may be left out (then 0)
    ArgWord words[2];       // ARG_SWITCH, ARG_WORDS: both; ARG_FLAG: the first
    float example;          // a value a control starts at (required numbers); 0: none
};

// The code of the sequence word, whose code its first argument gives.
enum { kSequenceCode = -1000 };

// One command word. Fixed parameters are set before the arguments are read.
struct CommandVerb {
    const char *verb;
    int32_t code;           // kSequenceCode: given by its ARG_SEQUENCE argument
    CommandArg args[3];     // in the order written; the first ARG_NONE ends them
    int32_t has_fixed_p1;   // 1: p1 is fixed_p1 unless an argument sets it
    int32_t fixed_p1;
    int32_t p1_kind;        // ParamKind p1 always takes (PARAM_NUMBER: a number)
    int32_t p2_kind;        // ParamKind p2 always takes
    const char *label;      // a control's name ("Wing lights")
    const char *action;     // the word on the control that sends it; null: the verb
    const char *meaning;    // what its parameters carry, for the table of commands
};

// A code and the name the outputs give it.
struct CommandName {
    int32_t code;
    std::string name;
};

// A flight-phase sequence's slot and title.
struct SequenceTitle {
    int32_t slot;
    const char *title;
};

// Every command word, in the order the documentation lists them.
const CommandVerb *CommandVerbs(uint32_t *count);
// The command word of that text; null when there is none.
const CommandVerb *FindCommandVerb(const std::string &word);
// The usage line of a command word: "fans SPEED [together]".
std::string CommandUsage(const CommandVerb &verb);
// The flight-phase sequences in slot order.
const SequenceTitle *SequenceTitles(uint32_t *count);

// The name of every host command and slot code with one, in ascending code order: each code's
// first command word, and the host's own commands no scenario sends by word. The sequences are
// not among them (see CommandName).
const std::vector<CommandName> &NamedCommands();
// The name outputs give a code: its word, "sequence N" for a sequence slot; empty for a code
// without a name.
std::string NameOfCode(int32_t code);

// "command_names": the name of every command code (an object code -> name, on one line), so
// that a reader of the output needs no table of its own.
void WriteCommandNames(JsonOut *out);
// "commands" and "sequences": every command word with its arguments, and the sequences' titles,
// for a program that makes scenario lines (the live stand's controls).
void WriteCommandRegistry(JsonOut *out);
// The rows of the table of command words in docs/scenarios.md (Markdown, one line each, with
// its header and rule), as the documentation must hold them.
std::vector<std::string> CommandTableRows();
// The command words and their usage, one indented line each, for --help.
std::string CommandUsageText();

#endif  // KRTA_SIM_SCENARIO_COMMAND_REGISTRY_H
