// krta-sim validate: levels of checks on any plug-in of this host, each case in a process of
// its own under a watchdog, findings with their replay files.
#include "sim/programs/validate.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "sim/outputs/outputs.h"
#include "sim/platform/platform.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/plugin_table.h"
#include "sim/programs/validate_case.h"
#include "sim/run/run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Version of the --json output.
enum { kValidateFormat = 1 };

struct ValidateSettings {
    std::vector<std::string> plugins;
    int32_t level = 5;
    double seconds = 10.0;          // budget of each random level, wall time
    uint64_t seed = 1;
    bool json = false;
    std::string out_dir = "out/validate";
    int32_t watchdog_s = kDefaultWatchdogSeconds;  // the watchdog's limit on one call into the
                                                   // plug-in, wall time
};

// What one case's process told: a finding, the records, the replay text of a code case.
struct CaseResult {
    CaseFinding finding;
    std::vector<std::vector<std::string>> records;
    std::string replay;             // PlayCommandCodes: the failing case's text
    int64_t refused = -1;           // PlayCaseStarved: grants let through before the refusal
};

// A finding as reported.
struct Finding {
    int32_t level = 0;
    CaseFinding at;
    std::string replay_text, shrunk_text;
    std::string replay_file, shrunk_file;
};

// --- Sequences --------------------------------------------------------------------------------

// A draw from the generator: the same numbers on every platform (the engine is fixed by the
// standard; distributions are not, so none is used).
uint64_t Draw(std::mt19937_64 *g, uint64_t n) { return (*g)() % n; }

// An integer parameter: mostly what a host sends, sometimes a bound.
std::string IntToken(std::mt19937_64 *g) {
    static const char *const pool[] = {"0", "1", "0", "1", "2", "3", "50", "100", "-1", "2147483647", "-2147483648"};
    if (Draw(g, 4) == 0) return std::to_string(int64_t(Draw(g, 101)));
    return pool[Draw(g, sizeof pool / sizeof pool[0])];
}

// A real parameter within +-1e6, finite.
std::string RealToken(std::mt19937_64 *g) {
    static const char *const pool[] = {"0", "1", "-1", "2.5", "15", "45", "90", "-90", "180", "360", "1000", "-1000", "1000000", "-1000000"};
    if (Draw(g, 3) == 0) return std::to_string(int64_t(Draw(g, 2001)) - 1000) + "." + std::to_string(Draw(g, 10));
    return pool[Draw(g, sizeof pool / sizeof pool[0])];
}

// Scenario text of random sequence `index` of the seed: commands of any code a host sends
// (the record-reading slots with their record or none), clock steps, finishes and remaining-time
// queries. alone_only: without the path slots, whose record one loaded module shares among all
// the aircraft it serves (so two aircraft of one module are not independent there).
std::string RandomSequence(uint64_t seed, uint64_t index, bool alone_only) {
    std::mt19937_64 g(seed * 0x9E3779B97F4A7C15ull + index * 1000003ull + 17);
    std::string text = "# random sequence " + std::to_string(index) + " of seed " + std::to_string(seed) + "\n";
    const int32_t steps = 16 + int32_t(Draw(&g, 33));
    for (int32_t i = 0; i < steps; ++i) {
        const uint64_t kind = Draw(&g, 20);
        if (kind < 11) {
            int32_t code = 0;
            do {
                const uint64_t pick = Draw(&g, 10);
                code = pick == 0 ? int32_t(Draw(&g, 4)) - 6 : pick == 1 ? 0 : 1 + int32_t(Draw(&g, 45));
            } while (code == CMD_ADVANCE || (alone_only && (code == SLOT_PATH_STEP || code == SLOT_PATH_RUN)));
            std::string p1 = IntToken(&g), p2 = IntToken(&g);
            if (code == SLOT_GEOMETRY) p1 = Draw(&g, 4) ? "@geometry" : "0";
            if (code == SLOT_PATH_STEP) p1 = Draw(&g, 4) ? "@path" : "0";
            if (code == SLOT_LANDING_RUN) p2 = Draw(&g, 4) ? "@carrier" : "0";
            text += "send " + std::to_string(code) + " " + p1 + " " + p2 + " " + RealToken(&g) + " " + RealToken(&g) + "\n";
        } else if (kind < 18) {
            static const int32_t steps_ms[] = {0, 1, 16, 17, 33, 100, 250, 1000, 5000};
            text += "advance " + std::to_string(steps_ms[Draw(&g, 9)]) + "\n";
        } else if (kind < 19) {
            text += "finish\n";
        } else {
            text += "remaining " + std::to_string(1 + Draw(&g, 45)) + "\n";
        }
    }
    return text;
}

// The text without its step lines listed in drop (by index among the step lines; comment and
// blank lines are kept).
std::vector<std::string> StepLines(const std::string &text, std::vector<std::string> *head) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            if (lines.empty()) head->push_back(line);
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string> &head, const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : head) text += l + "\n";
    for (const std::string &l : lines) text += l + "\n";
    return text;
}

// --- The child's side -----------------------------------------------------------------------

// The finding as JSON, for the parent.
nlohmann::json FindingJson(const CaseFinding &f) {
    if (!f.found) return nullptr;
    return {{"invariant", f.invariant}, {"message", f.message}, {"step", f.step},
            {"line", f.line},           {"code", f.code},       {"frame", f.frame}};
}

// Reads a scenario file for a case; false with a message.
bool ReadCaseScenario(const std::string &path, Scenario *out, std::string *error) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) return *error = "cannot read " + path, false;
    std::stringstream text;
    text << file.rdbuf();
    ScenarioError e;
    if (!ParseScenario(text.str(), path, out, &e)) return *error = FormatScenarioError(e), false;
    return true;
}

// krta-sim validate-case --status-file S --mode M --plugin P [--scenario F] [--second F]
// [--pad N] [--threads K] [--no-record]: plays one case, telling the status channel where it is,
// and answers the parent with the case's JSON. --no-record: no record of the plug-in's calls is
// kept (the check looks at the finding alone).
int RunCaseChild(int argc, char **argv) {
    std::string mode, plugin, first, second, status_file;
    int32_t pad = 0, threads = 4;
    bool no_record = false;
    CLI::App app{"One case of krta-sim validate (its own child process)."};
    app.allow_windows_style_options(false);  // a plug-in's path may start with '/'
    app.add_option(kStatusFileOption, status_file)->required();
    app.add_option("--mode", mode)->required();
    app.add_option("--plugin", plugin)->required();
    app.add_option("--scenario", first);
    app.add_option("--second", second);
    app.add_option("--pad", pad);
    app.add_option("--threads", threads);
    app.add_flag("--no-record", no_record);
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return 2;
    }
    Scenario a, b;
    std::string error;
    if (!AttachRunStatus(status_file, &error)) {
        fprintf(stderr, "krta-sim validate-case: %s\n", error.c_str());
        return 2;
    }
    NoteStatusFile(std::filesystem::u8path(first).filename().u8string());
    if ((!first.empty() && !ReadCaseScenario(first, &a, &error)) ||
        (!second.empty() && !ReadCaseScenario(second, &b, &error))) {
        fprintf(stderr, "krta-sim validate-case: %s\n", error.c_str());
        return 2;
    }
    const ScenePlan scene = DefaultScenePlan(SceneDeliverableOf(PluginName(plugin)).c_str());
    // The cases' layer names, resolved once against the scene: a case that names a layer the
    // scene lacks is refused with its line, as a run of it would be.
    std::vector<ScenarioLayers> layers;
    std::vector<std::string> errors;
    if (!ResolveScenarioLayers({a, b}, scene, &layers, &errors)) {
        fprintf(stderr, "krta-sim validate-case: %s\n", errors[0].c_str());
        return 2;
    }
    CaseOptions options;
    options.plugin_path = plugin;
    options.scene = &scene;
    options.layers = &layers[0];
    options.pad_layers = pad;
    CaseResult r;
    nlohmann::json out;
    if (mode == "codes") {
        NoteStatusFile("the command-code cases");
        PlayCommandCodes(options, &r.finding, &r.replay);
    } else if (mode == "single") {
        r.records.resize(no_record ? 0 : 1);
        PlayCase(options, a, no_record ? nullptr : &r.records[0], &r.finding);
    } else if (mode == "pair") {
        CaseOptions options_b = options;
        options_b.layers = &layers[1];
        options_b.pad_layers = pad + 3;
        r.records.resize(2);
        PlayCasePair(options, a, options_b, b, &r.records[0], &r.records[1], &r.finding);
    } else if (mode == "threads") {
        PlayCaseThreads(options, a, threads, &r.records, &r.finding);
    } else if (mode == "starved") {
        PlayCaseStarved(options, a, &r.finding, &r.refused);
    } else {
        fprintf(stderr, "krta-sim validate-case: unknown mode %s\n", mode.c_str());
        return 2;
    }
    out["finding"] = FindingJson(r.finding);
    out["records"] = r.records;
    out["replay"] = r.replay;
    out["refused"] = r.refused;
    if (!AnswerParent(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), &error)) {
        fprintf(stderr, "krta-sim validate-case: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

// --- The parent's side ----------------------------------------------------------------------

// A folder for the cases' scenario files, and a counter for their names.
struct Workbench {
    ValidateSettings settings;
    std::string case_dir;
    uint64_t cases = 0;
};

// Writes a case's scenario text into the case folder; returns its path.
std::string WriteCase(Workbench *w, const std::string &text) {
    const std::string path = (std::filesystem::u8path(w->case_dir) / ("case-" + std::to_string(++w->cases) + ".scn")).u8string();
    std::string error;
    if (!WriteTextFile(path, text, &error)) fprintf(stderr, "krta-sim validate: %s\n", error.c_str());
    return path;
}

// Reads the case's answer; false when it is not one.
bool ReadCaseAnswer(const std::string &answer, CaseResult *r) {
    try {
        const nlohmann::json j = nlohmann::json::parse(answer);
        if (!j.at("finding").is_null()) {
            const nlohmann::json &f = j.at("finding");
            r->finding.found = 1;
            r->finding.invariant = f.at("invariant").get<std::string>();
            r->finding.message = f.at("message").get<std::string>();
            r->finding.step = f.at("step").get<int32_t>();
            r->finding.line = f.at("line").get<int32_t>();
            r->finding.code = f.at("code").get<int32_t>();
            r->finding.frame = f.at("frame").get<int64_t>();
        }
        r->records = j.at("records").get<std::vector<std::vector<std::string>>>();
        r->replay = j.at("replay").get<std::string>();
        r->refused = j.at("refused").get<int64_t>();
        return true;
    } catch (const nlohmann::json::exception &) {
        return false;
    }
}

// A case's process that crashed or hung as a finding, placed by its status record: the command
// in flight, its frame and its scenario line (in the command-code cases, the line is the case).
CaseFinding CrashFinding(const CrashReport &crash, const std::string &mode, std::string *replay) {
    CaseFinding f;
    f.found = 1;
    f.invariant = crash.state == "hung" ? "returns" : "no-crash";
    f.message = crash.state + ": " + crash.cause;
    if (!crash.last_calls.empty()) {
        f.message += "; last host calls: ";
        for (size_t i = 0; i < crash.last_calls.size(); ++i) f.message += (i ? ", " : "") + crash.last_calls[i];
    }
    f.code = crash.code;
    f.frame = crash.frame;
    f.line = crash.phase == RUN_PHASE_COMMAND ? crash.line : 0;
    if (crash.phase == RUN_PHASE_LOADING) f.step = CASE_STEP_LOADING;
    else if (crash.phase != RUN_PHASE_COMMAND) f.step = CASE_STEP_BY_RECORD;
    else if (crash.code == CMD_INIT) f.step = -1;
    else if (crash.code == CMD_TERMINATE) f.step = -2;
    else f.step = CASE_STEP_BY_RECORD;
    if (mode == "codes") {
        *replay = CommandCodeCase(size_t(f.line > 0 ? f.line - 1 : 0));
        f.line = 0;
    }
    return f;
}

// Plays one case in a process of its own on the plug-in runner (its watchdog, its crash and
// hang states, its status channel); a crash or a hang is a finding. record: the check compares
// the plug-in's calls.
CaseResult PlayInChild(Workbench *w, const std::string &mode, const std::string &plugin,
                       const std::string &text_a, const std::string &text_b, int32_t pad, bool record = true) {
    std::vector<std::string> args = {"validate-case", "--mode", mode, "--plugin", plugin, "--pad", std::to_string(pad)};
    if (!text_a.empty() || mode != "codes") args.insert(args.end(), {"--scenario", WriteCase(w, text_a)});
    if (!text_b.empty()) args.insert(args.end(), {"--second", WriteCase(w, text_b)});
    if (!record) args.push_back("--no-record");
    CaseResult r;
    const PluginProcessResult p = RunPluginProcess(args, 1, w->settings.watchdog_s, nullptr, nullptr);
    switch (p.end) {
    case PLUGIN_PROCESS_FINISHED:
        if (p.exit_code == 0 && ReadCaseAnswer(p.answer, &r)) return r;
        r.finding = {1, "starts", "the case's process answered nothing readable (exit status " +
                                      std::to_string(p.exit_code) + ")", -1, 0, CMD_INIT, 0};
        return r;
    case PLUGIN_PROCESS_CRASHED: r.finding = CrashFinding(p.crash, mode, &r.replay); return r;
    case PLUGIN_PROCESS_INTERRUPTED:
        r.finding = {1, "interrupted", "interrupted", -1, 0, CMD_INIT, 0};
        return r;
    default:
        r.finding = {1, "starts", p.error.empty() ? "the case's process could not start" : p.error, -1, 0, CMD_INIT, 0};
        return r;
    }
}

// A check of one case text, for the findings and the shrinking: the finding of that text.
struct Check {
    std::string mode;               // "single", "determinism", "pair", "threads", "starved"
    std::string second;             // pair: the other aircraft's sequence
};

// Runs the check on a text; a finding when it fails.
CaseFinding RunCheck(Workbench *w, const std::string &plugin, const Check &c, const std::string &text) {
    if (c.mode == "single" || c.mode == "starved") return PlayInChild(w, c.mode, plugin, text, "", 0, false).finding;
    const CaseResult alone = PlayInChild(w, "single", plugin, text, "", 0);
    if (alone.finding.found || alone.records.empty()) return alone.finding;
    CaseFinding f;
    if (c.mode == "determinism") {
        const CaseResult again = PlayInChild(w, "single", plugin, text, "", 0);
        if (again.finding.found || again.records.empty()) return again.finding;
        const int64_t d = FirstDifference(alone.records[0], again.records[0]);
        if (d < 0) return f;
        f = {1, "deterministic", "the same sequence played twice gave different calls at record line " +
                std::to_string(d + 1) + ": \"" + (size_t(d) < alone.records[0].size() ? alone.records[0][d] : "(none)") +
                "\" then \"" + (size_t(d) < again.records[0].size() ? again.records[0][d] : "(none)") + "\"", -1, 0, 0, 0};
        PlaceDifference(alone.records[0], d, &f);
        return f;
    }
    if (c.mode == "pair") {
        const CaseResult other = PlayInChild(w, "single", plugin, c.second, "", 3);
        if (other.finding.found || other.records.empty()) return other.finding;
        const CaseResult both = PlayInChild(w, "pair", plugin, text, c.second, 0);
        if (both.finding.found || both.records.size() != 2) return both.finding;
        for (int k = 0; k < 2; ++k) {
            const std::vector<std::string> &lone = k == 0 ? alone.records[0] : other.records[0];
            const int64_t d = FirstDifference(lone, both.records[size_t(k)]);
            if (d < 0) continue;
            f = {1, "separate-aircraft", std::string("aircraft ") + (k == 0 ? "A" : "B") +
                    " driven beside another of the same module got other calls than alone at record line " +
                    std::to_string(d + 1) + ": alone \"" + (size_t(d) < lone.size() ? lone[d] : "(none)") +
                    "\", beside \"" + (size_t(d) < both.records[size_t(k)].size() ? both.records[size_t(k)][d] : "(none)") + "\"",
                 -1, 0, 0, 0};
            PlaceDifference(lone, d, &f);
            return f;
        }
        return f;
    }
    // threads
    const CaseResult many = PlayInChild(w, "threads", plugin, text, "", 0);
    if (many.finding.found) return many.finding;
    for (size_t t = 0; t < many.records.size(); ++t) {
        const int64_t d = FirstDifference(alone.records[0], many.records[t]);
        if (d < 0) continue;
        f = {1, "separate-hosts", "a host on thread " + std::to_string(t + 1) + " of " + std::to_string(many.records.size()) +
                " got other calls than a host alone at record line " + std::to_string(d + 1), -1, 0, 0, 0};
        PlaceDifference(alone.records[0], d, &f);
        return f;
    }
    return f;
}

// The shortest text found (greedy removal of ever smaller chunks of steps) on which the check
// still gives the same invariant, within the budget.
std::string Shrink(Workbench *w, const std::string &plugin, const Check &c, const std::string &text,
                   const std::string &invariant, Clock::time_point until) {
    std::vector<std::string> head;
    std::vector<std::string> lines = StepLines(text, &head);
    if (lines.size() <= 1) return text;
    for (size_t chunk = lines.size() / 2; chunk >= 1 && Clock::now() < until; chunk /= 2) {
        bool removed = true;
        while (removed && Clock::now() < until) {
            removed = false;
            for (size_t at = 0; at < lines.size() && Clock::now() < until;) {
                std::vector<std::string> fewer = lines;
                fewer.erase(fewer.begin() + long(at), fewer.begin() + long(std::min(lines.size(), at + chunk)));
                const CaseFinding f = RunCheck(w, plugin, c, JoinLines(head, fewer));
                if (f.found && f.invariant == invariant) {
                    lines = fewer;
                    removed = true;
                } else {
                    at += chunk;
                }
            }
        }
        if (chunk == 1) break;
    }
    return JoinLines(head, lines);
}

// The command code and line of a sequence's step, for a finding a child could not place.
void PlaceStep(const std::string &text, CaseFinding *f) {
    Scenario s;
    ScenarioError e;
    if (f->step < 0 || !ParseScenario(text, "case.scn", &s, &e) || size_t(f->step) >= s.steps.size()) return;
    const ScenarioStep &step = s.steps[size_t(f->step)];
    f->line = step.line;
    f->code = step.kind == STEP_COMMAND ? step.code : step.kind == STEP_WAIT_IDLE ? CMD_REMAINING : CMD_ADVANCE;
}

// Writes the finding's replay files beside each other in the output folder.
void WriteReplays(Workbench *w, const std::string &plugin, int32_t number, Finding *f) {
    const std::string stem = PluginName(plugin) + "-finding-" + std::to_string(number);
    const std::filesystem::path dir = std::filesystem::u8path(w->settings.out_dir);
    const std::string title = "# validate level " + std::to_string(f->level) + ": " + f->at.invariant + "\n";
    std::string error;
    f->replay_file = (dir / (stem + ".scn")).generic_u8string();
    f->shrunk_file = (dir / (stem + "-short.scn")).generic_u8string();
    auto body = [](const std::string &text) {
        std::vector<std::string> head;
        return JoinLines({}, StepLines(text, &head));
    };
    if (!WriteTextFile(f->replay_file, title + body(f->replay_text), &error) ||
        !WriteTextFile(f->shrunk_file, title + body(f->shrunk_text), &error))
        fprintf(stderr, "krta-sim validate: %s\n", error.c_str());
}

// The finding's one line.
std::string FindingLine(const std::string &plugin, const Finding &f) {
    std::string where;
    if (f.at.step == CASE_STEP_LOADING) where = "while the plug-in was loaded";
    else if (f.at.step == -1) where = "at CMD_INIT";
    else if (f.at.step == -2) where = "at CMD_TERMINATE";
    else where = "command " + CommandCodeText(f.at.code) + " at frame " + std::to_string(f.at.frame) +
                 (f.at.line ? " (line " + std::to_string(f.at.line) + ")" : "");
    return PluginName(plugin) + ": level " + std::to_string(f.level) + " " + f.at.invariant + ": " + where + ": " +
           f.at.message + "\n  replay: krta-sim --plugin " + plugin + " -f " + f.replay_file + "\n  shortest: " +
           f.shrunk_file;
}

// Records a finding of a check on a text: placed, shrunk, written.
Finding MakeFinding(Workbench *w, const std::string &plugin, int32_t level, const Check &c, const std::string &text,
                    const CaseFinding &at, int32_t number) {
    Finding f;
    f.level = level;
    f.at = at;
    if (f.at.line == 0) PlaceStep(text, &f.at);
    f.replay_text = text;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(int64_t(w->settings.seconds * 1000.0) + 1);
    f.shrunk_text = Shrink(w, plugin, c, text, at.invariant, until);
    WriteReplays(w, plugin, number, &f);
    return f;
}

// Plays every level up to the settings' for one plug-in; stops at the first level with a
// finding (the higher ones build on it). Returns the findings.
std::vector<Finding> ValidatePlugin(Workbench *w, const std::string &plugin, int32_t *passed_level) {
    std::vector<Finding> findings;
    const ValidateSettings &s = w->settings;
    *passed_level = 0;
    auto budget = [&] { return Clock::now() + std::chrono::milliseconds(int64_t(s.seconds * 1000.0)); };
    for (int32_t level = 1; level <= s.level; ++level) {
        if (level == 1) {
            const CaseResult r = PlayInChild(w, "single", plugin, "# the lifecycle alone\n", "", 0, false);
            if (r.finding.found) findings.push_back(MakeFinding(w, plugin, 1, {"single", ""}, "", r.finding, 1));
        } else if (level == 2) {
            const CaseResult r = PlayInChild(w, "codes", plugin, "", "", 0);
            if (r.finding.found) {
                Finding f;
                f.level = 2;
                f.at = r.finding;
                f.replay_text = f.shrunk_text = r.replay;
                if (f.at.step >= 0 && f.at.line == 0) PlaceStep(r.replay, &f.at);
                WriteReplays(w, plugin, 1, &f);
                findings.push_back(f);
            }
        } else {
            const Clock::time_point until = budget();
            for (uint64_t k = 0; findings.empty() && (k == 0 || Clock::now() < until); ++k) {
                const std::string a = RandomSequence(s.seed, k, level >= 4);
                std::vector<Check> checks;
                if (level == 3) checks = {{"single", ""}};
                if (level == 4) checks = {{"determinism", ""}, {"pair", RandomSequence(s.seed + 1, k, true)}};
                if (level == 5) checks = {{"threads", ""}, {"starved", ""}};
                for (const Check &c : checks) {
                    const CaseFinding at = RunCheck(w, plugin, c, a);
                    if (!at.found) continue;
                    findings.push_back(MakeFinding(w, plugin, level, c, a, at, 1));
                    break;
                }
            }
        }
        if (!findings.empty()) return findings;
        *passed_level = level;
    }
    return findings;
}

// The findings of every plug-in as JSON.
nlohmann::json ReportJson(const std::vector<std::string> &plugins, const std::vector<std::vector<Finding>> &all,
                          const std::vector<int32_t> &passed, const ValidateSettings &s) {
    nlohmann::json out = {{"format", kValidateFormat}, {"level", s.level}, {"seed", s.seed}, {"plugins", nlohmann::json::array()}};
    for (size_t i = 0; i < plugins.size(); ++i) {
        nlohmann::json p = {{"plugin", plugins[i]}, {"sound", all[i].empty()}, {"passed_level", passed[i]},
                            {"findings", nlohmann::json::array()}};
        for (const Finding &f : all[i])
            p["findings"].push_back({{"level", f.level},
                                     {"invariant", f.at.invariant},
                                     {"message", f.at.message},
                                     {"code", f.at.code},
                                     {"frame", f.at.frame},
                                     {"line", f.at.line},
                                     {"replay", f.replay_file},
                                     {"shortest", f.shrunk_file}});
        out["plugins"].push_back(p);
    }
    return out;
}

int RunValidate(int argc, char **argv) {
    Workbench w;
    ValidateSettings &s = w.settings;
    CLI::App app{"Says whether plug-ins are sound for this host, in levels from a quick smoke test (1) to "
                 "randomised runs on several threads with failed allocations (5). Exit status 0 sound, 1 "
                 "findings, 2 bad use. See docs/plugins.md."};
    app.allow_windows_style_options(false);  // a plug-in's path may start with '/'
    app.name("krta-sim validate");
    app.add_option("plugins", s.plugins, "Plug-in files of this host")->required()->check(CLI::ExistingFile);
    app.add_option("--level", s.level, "Highest level to play, 1 to 5")->check(CLI::Range(1, 5))->capture_default_str();
    app.add_option("--seconds", s.seconds, "Wall time each random level plays sequences for (at least one each)")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    app.add_option("--seed", s.seed, "Seed of the random sequences (the same seed gives the same sequences)")
        ->capture_default_str();
    app.add_option("--watchdog,--timeout", s.watchdog_s, "Seconds one call into the plug-in may take before it counts as hung")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    app.add_option("-o,--out", s.out_dir, "Folder for the findings' replay files")->capture_default_str();
    app.add_flag("--json", s.json, "Write the result as JSON");
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "krta-sim validate: %s\nkrta-sim validate: --help lists the options\n", e.what());
        return 2;
    }
    ForwardInterruptions();
    w.case_dir = (std::filesystem::u8path(s.out_dir) / ".cases").u8string();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(w.case_dir), ec);
    if (ec) {
        fprintf(stderr, "krta-sim validate: cannot make %s: %s\n", w.case_dir.c_str(), ec.message().c_str());
        return 2;
    }
    std::vector<std::vector<Finding>> all;
    std::vector<int32_t> passed;
    bool sound = true;
    for (const std::string &plugin : s.plugins) {
        int32_t level = 0;
        all.push_back(ValidatePlugin(&w, plugin, &level));
        passed.push_back(level);
        sound = sound && all.back().empty();
        if (InterruptionSignal()) break;
        if (s.json) continue;
        for (const Finding &f : all.back()) printf("%s\n", FindingLine(plugin, f).c_str());
        if (all.back().empty()) printf("%s: sound at level %d\n", PluginName(plugin).c_str(), level);
        fflush(stdout);
    }
    std::filesystem::remove_all(std::filesystem::u8path(w.case_dir), ec);
    if (InterruptionSignal()) {
        fprintf(stderr, "krta-sim validate: interrupted\n");
        return 128 + InterruptionSignal();
    }
    if (s.json) printf("%s\n", ReportJson(s.plugins, all, passed, s).dump(2).c_str());
    return sound ? 0 : 1;
}

}  // namespace

int RunValidateTool(int argc, char **argv) {
    if (argc < 2) return -1;
    if (strcmp(argv[1], "validate") == 0) return RunValidate(argc, argv);
    if (strcmp(argv[1], "validate-case") == 0) return RunCaseChild(argc, argv);
    return -1;
}
