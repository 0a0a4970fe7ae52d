// krta-sim diff A B [--tolerance T] [--json]
// krta-sim diff --plugin OLD --plugin NEW [SCENARIO...] [-f FILE]... [-o OUT] [--tolerance T]
//
// What changed between two output folders of the simulator (or between two plug-ins played on
// the same scenarios, into OUT/a and OUT/b): for every run in both, identical, or the first
// frame and layer where the layer states part (the quantity, both values, the difference) and
// the first host call where the call logs part, with the calls around it; the runs in one only
// are listed. Exit status 0 when everything is identical, 1 when not, 2 for bad use.
#ifndef KRTA_SIM_DIFF_H
#define KRTA_SIM_DIFF_H

#include <stdint.h>

#include <string>
#include <vector>

// Where two runs' layer states first part.
struct StateDifference {
    int32_t found = 0;
    int64_t frame = 0;
    int64_t time_ms = 0;
    std::string layer;             // layer id, "light N" for a host light, "" for the clock
    std::string quantity;          // "r.x", "t.z", "visible", "level", "frames", "step_ms", ...
    std::string a, b;              // the two values as the traces write them ("none" when absent)
    double difference = 0.0;       // |a - b| for reals and integers; 0 when not a number
};

// Where two runs' call logs first part: the line (1-based), the frame and command it is in,
// and the lines around it in each.
struct CallDifference {
    int32_t found = 0;
    int64_t line = 0;
    int64_t frame = 0;
    int32_t during = 0;
    std::vector<std::string> a_context, b_context;  // up to two lines before, the line, two after
    int64_t context_first = 0;                      // line number of the first context line
};

// One run compared.
struct RunDiff {
    std::string key;               // the run's folder (or its scenario, matching by scenario)
    std::string folder_a, folder_b;
    StateDifference states;
    CallDifference calls;
    std::string summary_a, summary_b;  // results ("ok"/"failed") when they part; empty if equal
    std::string problem;           // a file that could not be read
};

// The comparison of two output folders.
struct FolderDiff {
    std::vector<RunDiff> runs;     // in A's order
    std::vector<std::string> only_a, only_b;
};

// Compares the layer states of two frames.jsonl files; reals within tolerance count as equal.
// False with a message when a file cannot be read or is not a trace.
bool CompareFrames(const std::string &path_a, const std::string &path_b, double tolerance,
                   StateDifference *out, std::string *error);
// Compares two calls.jsonl files line by line (reals within tolerance count as equal).
bool CompareCalls(const std::string &path_a, const std::string &path_b, double tolerance,
                  CallDifference *out, std::string *error);
// Compares two output folders by their index.json; by_scenario matches runs by scenario name
// (for two plug-ins of different names). False with a message for a folder without an index.
bool CompareFolders(const std::string &a, const std::string &b, double tolerance, bool by_scenario,
                    FolderDiff *out, std::string *error);

// Runs `diff` when argv[1] names it and returns its exit status; -1 for any other command line.
int RunDiffTool(int argc, char **argv);

#endif  // KRTA_SIM_DIFF_H
