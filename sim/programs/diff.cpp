// krta-sim diff: two output folders (or two plug-ins' runs) compared run by run.
#include "sim/programs/diff.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include "sim/outputs/outputs.h"
#include "sim/platform/platform.h"
#include "sim/trace/trace.h"
#include "sim/programs/plugin_table.h"
#include "sim/trace/trace.h"

namespace {

using nlohmann::json;

// Version of diff's --json output.
enum { kDiffFormat = 1 };
// Lines of context shown on each side of the first call that parts.
enum { kContextLines = 2 };

// The fields of a layer state in the order the traces write them, and the names of the three
// components of a vector.
const char *const kVectorAxes[] = {"x", "y", "z", "w"};

// Whether two JSON values are the same, reals within tolerance (and with tolerance 0 the same
// bits: -0 is not +0). what gets the first part that is not, as ".x" or "[2]" after the name.
bool SameValue(const json &a, const json &b, double tolerance, std::string *what) {
    // Both sides are compared as doubles, so 1 and 1.0 are the same. On a mismatch what stays as
    // it is here; the enclosing array or object adds its own part on the way out.
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        if (tolerance == 0.0) return x == y && signbit(x) == signbit(y);
        // The bound itself still counts as equal: with tolerance 0.5, 1.0 and 1.5 are the same but
        // 1.0 and 1.75 are not.
        return fabs(x - y) <= tolerance;
    }
    if (a.is_array() && b.is_array()) {
        // A difference in length names no element, so what stays empty and the message shows both
        // arrays whole.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // The path grows from the inside outwards, each level putting its part in front. For
            // {"p":[1,2,5]} against {"p":[1,2,6]} the array gives .z and the object then makes it
            // .p.z. Arrays of up to four elements use the axis letters; longer ones must use [i],
            // as kVectorAxes has only four entries.
            if (SameValue(a[i], b[i], tolerance, what)) continue;
            *what = (a.size() <= 4 ? std::string(".") + kVectorAxes[i] : "[" + std::to_string(i) + "]") + *what;
            return false;
        }
        return true;
    }
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            // With equal sizes, finding every key of a in b proves that the key sets match, so b
            // needs no pass of its own.
            if (!b.contains(it.key())) return false;
            if (SameValue(it.value(), b.at(it.key()), tolerance, what)) continue;
            *what = "." + it.key() + *what;
            return false;
        }
        return true;
    }
    // What gets here is strings, booleans, nulls and pairs of unlike kinds, for which tolerance
    // has no meaning.
    return a == b;
}

// The part of a value that `what` (".x", "[2]", ".key" ...) names, for the message.
json PartOf(const json &v, const std::string &what) {
    // Walks the path that SameValue built, one part per turn. A part that does not fit the value
    // ends the walk, and the value reached so far is returned.
    json part = v;
    size_t at = 0;
    while (at < what.size()) {
        if (what[at] == '.') {
            // The key runs up to the next dot or bracket. In .p.z the first turn finds end at 2
            // and takes p; the second starts at 2 and takes z.
            const size_t end = what.find_first_of(".[", at + 1);
            const std::string key = what.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            int axis = -1;
            for (int i = 0; i < 4; ++i)
                if (key == kVectorAxes[i]) axis = i;
            // An axis letter is an index only when the value is an array; in an object the same
            // letter is looked up as an ordinary key.
            if (part.is_array() && axis >= 0 && size_t(axis) < part.size()) part = part[size_t(axis)];
            else if (part.is_object() && part.contains(key)) part = part[key];
            else return part;
            at = end == std::string::npos ? what.size() : end;
        } else if (what[at] == '[') {
            const size_t end = what.find(']', at);
            // strtoul stops at the closing bracket by itself, so the number needs no cutting out.
            const size_t i = size_t(strtoul(what.c_str() + at + 1, nullptr, 10));
            if (!part.is_array() || i >= part.size()) return part;
            part = part[i];
            at = end == std::string::npos ? what.size() : end + 1;
        } else {
            return part;
        }
    }
    return part;
}

// Notes where two states part: a quantity of a layer (or light) with both values.
void NoteState(StateDifference *out, const json &frame, const std::string &layer, const std::string &field,
               const json *a, const json *b, const std::string &what) {
    out->found = 1;
    // A line without these keys gives 0 instead of throwing.
    out->frame = frame.value("frame", int64_t(0));
    out->time_ms = frame.value("time_ms", int64_t(0));
    out->layer = layer;
    out->quantity = field + what;
    // A null pointer means that this side lacks the quantity. It is shown as none, which differs
    // from a JSON null that is present and dumps as null.
    const json pa = a ? PartOf(*a, what) : json(), pb = b ? PartOf(*b, what) : json();
    out->a = a ? pa.dump() : "none";
    out->b = b ? pb.dump() : "none";
    // Values that are not both numbers get 0, which PrintRun takes as no difference to print.
    out->difference = pa.is_number() && pb.is_number() ? fabs(pa.get<double>() - pb.get<double>()) : 0.0;
}

// Applies a frame's changes of one kind ("layers" or "lights") to the state kept of it, and
// lists the names it touched.
void Apply(const json &frame, const char *kind, std::map<std::string, json> *state, std::vector<std::string> *touched) {
    // A frame without this kind changed nothing of it, so the state kept from earlier frames still
    // holds.
    if (!frame.contains(kind)) return;
    for (auto it = frame.at(kind).begin(); it != frame.at(kind).end(); ++it) {
        // A name seen for the first time is created here as a null value, which the next line
        // turns into an empty object.
        json &kept = (*state)[it.key()];
        if (!kept.is_object()) kept = json::object();
        // Only the fields given are replaced. A kept {"x":1,"y":2} followed by a change {"y":3}
        // becomes {"x":1,"y":3}.
        for (auto f = it.value().begin(); f != it.value().end(); ++f) kept[f.key()] = f.value();
        touched->push_back(it.key());
    }
}

// Compares what two frames touched, field by field of the states kept; the first difference.
bool CompareTouched(const json &frame, const char *kind, const std::map<std::string, json> &a,
                    const std::map<std::string, json> &b, const std::vector<std::string> &touched,
                    double tolerance, StateDifference *out) {
    // Checking the touched names is enough: the others have not changed since they were last found
    // to be the same, because CompareFrames stops at the first difference. A name touched in both
    // traces is listed twice and merely compared again.
    for (const std::string &name : touched) {
        const std::string label = std::string(kind) == "lights" ? "light " + name : name;
        const auto ia = a.find(name), ib = b.find(name);
        // A name that only one trace has so far is reported as a whole state against none.
        if (ia == a.end() || ib == b.end()) {
            NoteState(out, frame, label, "state", ia == a.end() ? nullptr : &ia->second,
                      ib == b.end() ? nullptr : &ib->second, "");
            return true;
        }
        for (auto f = ia->second.begin(); f != ia->second.end(); ++f) {
            // A field missing in b leaves other null, which skips SameValue and is reported as
            // none with an empty what.
            const json *other = ib->second.contains(f.key()) ? &ib->second.at(f.key()) : nullptr;
            std::string what;
            if (other && SameValue(f.value(), *other, tolerance, &what)) continue;
            NoteState(out, frame, label, f.key(), &f.value(), other, what);
            return true;
        }
        // The loop above has compared every field of a, so this one only looks for fields that b
        // alone has.
        for (auto f = ib->second.begin(); f != ib->second.end(); ++f) {
            if (ia->second.contains(f.key())) continue;
            NoteState(out, frame, label, f.key(), nullptr, &f.value(), "");
            return true;
        }
    }
    return false;
}

// One JSON line of a trace; false at the end of the file; a line that is not JSON is an error.
bool NextJson(std::istream &in, const std::string &path, int64_t line, json *out, std::string *error) {
    std::string text;
    // The end of the file leaves error alone, so the caller can tell it from a bad line.
    if (!std::getline(in, text)) return false;
    try {
        *out = json::parse(text);
    } catch (const json::exception &) {
        *error = path + ":" + std::to_string(line) + ": not a JSON line";
        *out = nullptr;
    }
    // A line that does not parse also returns true, with error set; the caller must look at error
    // before it uses the value.
    return true;
}

// Reads a whole file; false when it cannot be.
bool ReadText(const std::string &path, std::string *out) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) return false;
    std::stringstream text;
    // An empty file adds nothing here and still counts as read, with an empty text.
    text << file.rdbuf();
    *out = text.str();
    return true;
}

// The frame and command a command line of calls.jsonl names, kept while reading.
void FollowCommand(const std::string &line, int64_t *frame, int32_t *during) {
    // Looking at the start of the text first spares a JSON parse for lines that cannot be a
    // command.
    if (line.compare(0, 9, "{\"frame\":") != 0 && line.compare(0, 10, "{\"during\":") != 0) return;
    try {
        const json j = json::parse(line);
        // A command holds during alone, or frame and during; an object with more keys is some
        // other line and changes nothing.
        if (!j.contains("during") || j.size() > 2) return;
        // A command without a frame belongs to the last frame named. After {"frame":7,"during":1},
        // the line {"during":2} leaves frame at 7 and sets during to 2.
        if (j.contains("frame")) *frame = j.at("frame").get<int64_t>();
        *during = j.at("during").get<int32_t>();
    } catch (const json::exception &) {
    }
}

// Whether two call lines are the same: the same text, or with a tolerance the same JSON with
// reals within it.
bool SameCall(const std::string &a, const std::string &b, double tolerance) {
    // Equal text settles most of the work without parsing. With tolerance 0 it is the whole test,
    // so 1 and 1.0 differ here although SameValue would take them as equal.
    if (a == b) return true;
    if (tolerance == 0.0) return false;
    try {
        std::string what;
        return SameValue(json::parse(a), json::parse(b), tolerance, &what);
    } catch (const json::exception &) {
        // Lines that differ as text and cannot both be parsed count as different, not as an error.
        return false;
    }
}

}  // namespace

// Returns true when the comparison could be made, whether or not a difference was found;
// out->found tells which. error must be empty on entry, since any text in it ends the loop at the
// first line.
bool CompareFrames(const std::string &path_a, const std::string &path_b, double tolerance,
                   StateDifference *out, std::string *error) {
    std::ifstream fa(std::filesystem::u8path(path_a), std::ios::binary);
    std::ifstream fb(std::filesystem::u8path(path_b), std::ios::binary);
    // When neither file opens, path_a is the one named.
    if (!fa || !fb) return *error = "cannot read " + (fa ? path_b : path_a), false;
    // A trace line holds only changes, so the full states are built up here line by line,
    // separately for each trace.
    std::map<std::string, json> layers_a, layers_b, lights_a, lights_b;
    *out = StateDifference();
    for (int64_t line = 1;; ++line) {
        json a, b;
        const bool more_a = NextJson(fa, path_a, line, &a, error);
        const bool more_b = NextJson(fb, path_b, line, &b, error);
        // This comes before the tests for the end, because a bad line also counts as a line read
        // and its value must not be used.
        if (!error->empty()) return false;
        if (!more_a && !more_b) return true;
        if (!more_a || !more_b) {
            const json &last = more_a ? a : b;
            NoteState(out, last, "", "frames", nullptr, nullptr, "");
            out->a = more_a ? "more" : std::to_string(line - 1);
            out->b = more_b ? "more" : std::to_string(line - 1);
            return true;
        }
        // The clocks must match exactly whatever the tolerance is. A key missing on both sides
        // gives two nulls, which are the same.
        for (const char *clock : {"frame", "time_ms", "step_ms"}) {
            std::string what;
            const json va = a.value(clock, json()), vb = b.value(clock, json());
            if (SameValue(va, vb, 0.0, &what)) continue;
            NoteState(out, a, "", clock, &va, &vb, "");
            return true;
        }
        // Both traces add to the same two lists, so a name that only one of them changed is still
        // compared. Both frames must be applied before comparing, or new values of A would meet
        // old values of B.
        std::vector<std::string> touched_layers, touched_lights;
        Apply(a, "layers", &layers_a, &touched_layers);
        Apply(b, "layers", &layers_b, &touched_layers);
        Apply(a, "lights", &lights_a, &touched_lights);
        Apply(b, "lights", &lights_b, &touched_lights);
        // Layers go before lights, and the first difference stops the search, so out is written
        // once.
        if (CompareTouched(a, "layers", layers_a, layers_b, touched_layers, tolerance, out) ||
            CompareTouched(a, "lights", lights_a, lights_b, touched_lights, tolerance, out))
            return true;
    }
}

bool CompareCalls(const std::string &path_a, const std::string &path_b, double tolerance,
                  CallDifference *out, std::string *error) {
    std::ifstream fa(std::filesystem::u8path(path_a), std::ios::binary);
    std::ifstream fb(std::filesystem::u8path(path_b), std::ios::binary);
    if (!fa || !fb) return *error = "cannot read " + (fa ? path_b : path_a), false;
    *out = CallDifference();
    // The last matching lines of each log, kept apart because within a tolerance their texts may
    // differ.
    std::deque<std::string> before_a, before_b;
    int64_t frame = 0;
    int32_t during = 0;
    for (int64_t line = 1;; ++line) {
        std::string a, b;
        const bool more_a = bool(std::getline(fa, a)), more_b = bool(std::getline(fb, b));
        if (!more_a && !more_b) return true;
        if (more_a && more_b && SameCall(a, b, tolerance)) {
            // Following A alone is enough, since the lines match. The line that differs is never
            // followed, so frame and during name the last command before it.
            FollowCommand(a, &frame, &during);
            before_a.push_back(a);
            before_b.push_back(b);
            // Both queues grow and shrink together, so the length of one serves for both.
            if (before_a.size() > kContextLines) before_a.pop_front(), before_b.pop_front();
            continue;
        }
        out->found = 1;
        out->line = line;
        out->frame = frame;
        out->during = during;
        out->context_first = line - int64_t(before_a.size());
        out->a_context.assign(before_a.begin(), before_a.end());
        out->b_context.assign(before_b.begin(), before_b.end());
        // Each side gets an entry for the differing line even when its log has ended, so that
        // entry has the same place in both lists.
        out->a_context.push_back(more_a ? a : "(end of the log)");
        out->b_context.push_back(more_b ? b : "(end of the log)");
        // A log that has ended adds nothing more, so the two contexts can differ in length.
        for (int i = 0; i < kContextLines; ++i) {
            if (more_a && std::getline(fa, a)) out->a_context.push_back(a);
            if (more_b && std::getline(fb, b)) out->b_context.push_back(b);
        }
        return true;
    }
}

namespace {

// One run of an index.json.
struct IndexRun {
    std::string key, folder, result;
};

// The runs an output folder's index.json lists.
bool ReadIndex(const std::string &dir, bool by_scenario, std::vector<IndexRun> *out, std::string *error) {
    const std::string path = (std::filesystem::u8path(dir) / "index.json").u8string();
    std::string text;
    if (!ReadText(path, &text)) return *error = "no index.json in " + dir + " (not an output folder of krta-sim)", false;
    // The last argument turns exceptions off; text that is not JSON comes back as a discarded
    // value instead.
    const json index = json::parse(text, nullptr, false);
    if (index.is_discarded()) return *error = path + ": not an index of runs", false;
    if (!CheckFileFormat(index, kTraceFormat, path, error)) return false;
    try {
        // A missing key or a value of the wrong type throws and is reported below. Runs read
        // before that stay in out, so out is of use only after true.
        for (const json &run : index.at("runs")) {
            IndexRun r;
            r.folder = run.at("folder").get<std::string>();
            r.key = by_scenario ? run.at("scenario").get<std::string>() : r.folder;
            r.result = run.at("result").get<std::string>();
            out->push_back(r);
        }
    } catch (const json::exception &) {
        return *error = path + ": not an index of runs", false;
    }
    return true;
}

}  // namespace

// Fails only when one of the two indexes cannot be read. A trace that cannot be compared is noted
// in that run's problem, and the other runs are still compared.
bool CompareFolders(const std::string &a, const std::string &b, double tolerance, bool by_scenario,
                    FolderDiff *out, std::string *error) {
    std::vector<IndexRun> runs_a, runs_b;
    if (!ReadIndex(a, by_scenario, &runs_a, error) || !ReadIndex(b, by_scenario, &runs_b, error)) return false;
    // The map points into runs_b, which must not change while it is in use. If a key is listed
    // twice, the later run is the one kept.
    std::map<std::string, const IndexRun *> in_b;
    for (const IndexRun &r : runs_b) in_b[r.key] = &r;
    std::map<std::string, int> in_a;
    for (const IndexRun &r : runs_a) in_a[r.key] = 1;
    for (const IndexRun &ra : runs_a) {
        const auto it = in_b.find(ra.key);
        if (it == in_b.end()) {
            out->only_a.push_back(ra.key);
            continue;
        }
        const IndexRun &rb = *it->second;
        RunDiff d;
        d.key = ra.key;
        d.folder_a = ra.folder;
        d.folder_b = rb.folder;
        // Both summaries stay empty when the results match; Identical and PrintRun read an empty
        // summary_a as no difference.
        if (ra.result != rb.result) d.summary_a = ra.result, d.summary_b = rb.result;
        const std::filesystem::path pa = std::filesystem::u8path(a) / std::filesystem::u8path(ra.folder);
        const std::filesystem::path pb = std::filesystem::u8path(b) / std::filesystem::u8path(rb.folder);
        std::string problem;
        // If the frames cannot be compared, the calls are not tried, so problem holds the message
        // of the first failure.
        if (!CompareFrames((pa / "frames.jsonl").u8string(), (pb / "frames.jsonl").u8string(), tolerance, &d.states, &problem) ||
            !CompareCalls((pa / "calls.jsonl").u8string(), (pb / "calls.jsonl").u8string(), tolerance, &d.calls, &problem))
            d.problem = problem + " (a run written with --no-trace has no trace to compare)";
        out->runs.push_back(d);
    }
    for (const IndexRun &rb : runs_b)
        if (!in_a.count(rb.key)) out->only_b.push_back(rb.key);
    return true;
}

namespace {

// Whether a compared run is the same in both.
bool Identical(const RunDiff &d) {
    // A run with a problem is not identical even though no difference was found, so it leads to
    // exit status 1.
    return !d.states.found && !d.calls.found && d.summary_a.empty() && d.problem.empty();
}

// A number as the message writes it: the shortest text that reads back.
std::string NumberText(double v) {
    char text[40];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The run's lines on the terminal.
void PrintRun(const RunDiff &d) {
    if (Identical(d)) {
        printf("%s: identical\n", d.key.c_str());
        return;
    }
    printf("%s: differs\n", d.key.c_str());
    if (!d.problem.empty()) printf("  %s\n", d.problem.c_str());
    if (!d.summary_a.empty()) printf("  result: A %s, B %s\n", d.summary_a.c_str(), d.summary_b.c_str());
    const StateDifference &s = d.states;
    // For this quantity a and b hold line counts or the word more, not values, so they need a
    // sentence of their own.
    if (s.found && s.quantity == "frames")
        printf("  the states part at the end: A has %s frames, B %s\n", s.a.c_str(), s.b.c_str());
    else if (s.found)
        printf("  the states part at frame %lld (%lld ms)%s%s, %s: A %s, B %s%s\n", (long long)s.frame,
               (long long)s.time_ms, s.layer.empty() ? "" : ", layer ", s.layer.c_str(), s.quantity.c_str(),
               s.a.c_str(), s.b.c_str(),
               s.difference > 0.0 ? (" (difference " + NumberText(s.difference) + ")").c_str() : "");
    const CallDifference &c = d.calls;
    if (c.found) {
        printf("  the calls part at line %lld (frame %lld, during %d):\n", (long long)c.line, (long long)c.frame, c.during);
        // Line numbers are counted on from context_first, and the mark goes to the line where the
        // logs part. The two sides have a loop each because their lengths can differ.
        for (size_t i = 0; i < c.a_context.size(); ++i)
            printf("    A %-6lld %s %s\n", (long long)(c.context_first + int64_t(i)),
                   c.context_first + int64_t(i) == c.line ? ">" : " ", c.a_context[i].c_str());
        for (size_t i = 0; i < c.b_context.size(); ++i)
            printf("    B %-6lld %s %s\n", (long long)(c.context_first + int64_t(i)),
                   c.context_first + int64_t(i) == c.line ? ">" : " ", c.b_context[i].c_str());
    }
}

// The comparison as JSON.
json DiffJson(const FolderDiff &f, double tolerance, const std::string &a, const std::string &b) {
    // In each run states and calls are always present, null when nothing differs, while result and
    // problem appear only when there is something to tell.
    json out = {{"format", kDiffFormat}, {"a", a}, {"b", b}, {"tolerance", tolerance}, {"runs", json::array()},
                {"only_a", f.only_a}, {"only_b", f.only_b}};
    for (const RunDiff &d : f.runs) {
        json run = {{"run", d.key}, {"folder_a", d.folder_a}, {"folder_b", d.folder_b}, {"identical", Identical(d)},
                    {"states", nullptr}, {"calls", nullptr}};
        if (!d.summary_a.empty()) run["result"] = {d.summary_a, d.summary_b};
        if (!d.problem.empty()) run["problem"] = d.problem;
        if (d.states.found)
            run["states"] = {{"frame", d.states.frame}, {"time_ms", d.states.time_ms}, {"layer", d.states.layer},
                             {"quantity", d.states.quantity}, {"a", d.states.a}, {"b", d.states.b},
                             {"difference", d.states.difference}};
        if (d.calls.found)
            run["calls"] = {{"line", d.calls.line},         {"frame", d.calls.frame},
                            {"during", d.calls.during},     {"context_first", d.calls.context_first},
                            {"a", d.calls.a_context},       {"b", d.calls.b_context}};
        out["runs"].push_back(run);
    }
    return out;
}

// Plays the scenarios on one plug-in into dir with the simulator itself; false when the call
// was bad use (its message is on standard error).
bool PlayPlugin(const std::string &plugin, const std::vector<std::string> &names, const std::vector<std::string> &files,
                const std::string &dir, std::string *error) {
    std::vector<std::string> args = {"--plugin", plugin, "-o", dir, "-q", "--no-progress"};
    // Joined with the equals sign, a path that starts with a dash cannot be taken for another
    // option.
    for (const std::string &f : files) args.push_back("--file=" + f);
    // After the double dash the names are read as plain arguments, whatever they start with.
    if (!names.empty()) args.push_back("--");
    args.insert(args.end(), names.begin(), names.end());
    std::string output;
    int status = 0;
    if (!RunChildProcess(OwnProgramPath(), args, &output, &status, error)) return false;
    // Both 0 and 1 are accepted as runs that were played; any other status is reported together
    // with what the child printed.
    if (status != 0 && status != 1) return *error = "the runs of " + plugin + " could not be played:\n" + output, false;
    return true;
}

}  // namespace

int RunDiffTool(int argc, char **argv) {
    // -1 is none of the exit statuses, so the caller can tell that the command was not diff.
    if (argc < 2 || strcmp(argv[1], "diff") != 0) return -1;
    std::vector<std::string> positional, plugins, files;
    std::string out_dir = "out/diff";
    double tolerance = 0.0;
    bool as_json = false;
    CLI::App app{"Compares two output folders of krta-sim run by run (or two plug-ins played on the same "
                 "scenarios): identical, or where the layer states and the call logs first part. Exit "
                 "status 0 identical, 1 not, 2 bad use. To see a differing run with both traces overlaid "
                 "(plots, and B as a ghost in the 3-D view): node viewer/build-report.mjs --diff A B "
                 "[--out DIR]. See docs/plugins.md."};
    app.name("krta-sim diff");
    app.add_option("args", positional, "Folders A B; with two --plugin, the built-in scenarios to play");
    // Each --plugin takes exactly one value. Otherwise the scenario names after it would be
    // swallowed as further plug-ins.
    app.add_option("--plugin", plugins, "Plug-in file: give OLD and NEW to play both and compare their runs")
        ->check(CLI::ExistingFile)
        ->allow_extra_args(false);
    app.add_option("-f,--file", files, "With --plugin: a scenario file to play (may be repeated)")
        ->check(CLI::ExistingFile)
        ->allow_extra_args(false);
    app.add_option("-o,--out", out_dir, "With --plugin: the folder the runs go into (OUT/a and OUT/b)")
        ->capture_default_str();
    app.add_option("--tolerance", tolerance, "Reals that differ by at most this much count as equal")
        ->check(CLI::Range(0.0, 1e30))
        ->capture_default_str();
    app.add_flag("--json", as_json, "Write the comparison as JSON");
    app.allow_windows_style_options(false);  // a plug-in's or folder's path may start with '/'
    try {
        // Shifted by one, the word diff stands where the parser expects the program's name and is
        // skipped.
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp &e) {
        // A request for help is itself a kind of ParseError, so it must be caught first, or it
        // would be reported as bad use.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "krta-sim diff: %s\nkrta-sim diff: --help lists the options\n", e.what());
        return 2;
    }
    std::string a, b, error;
    bool by_scenario = false;
    if (!plugins.empty()) {
        if (plugins.size() != 2) {
            fprintf(stderr, "krta-sim diff: give --plugin twice: the old plug-in, then the new\n");
            return 2;
        }
        a = (std::filesystem::u8path(out_dir) / "a").u8string();
        b = (std::filesystem::u8path(out_dir) / "b").u8string();
        // Two builds of one plug-in, such as old/durro.so and new/durro.so, share the name durro
        // and are paired by folder; plug-ins with different names are paired by scenario.
        by_scenario = PluginName(plugins[0]) != PluginName(plugins[1]);
        // The second plug-in is not played when the first one fails, so error belongs to the one
        // that failed.
        if (!PlayPlugin(plugins[0], positional, files, a, &error) || !PlayPlugin(plugins[1], positional, files, b, &error)) {
            fprintf(stderr, "krta-sim diff: %s\n", error.c_str());
            return 2;
        }
    } else {
        // Scenario files only make sense when runs are played, so they are refused together with
        // two finished folders.
        if (positional.size() != 2 || !files.empty()) {
            fprintf(stderr, "krta-sim diff: give two output folders A B, or --plugin OLD --plugin NEW [scenarios]\n");
            return 2;
        }
        a = positional[0];
        b = positional[1];
    }
    FolderDiff diff;
    if (!CompareFolders(a, b, tolerance, by_scenario, &diff, &error)) {
        fprintf(stderr, "krta-sim diff: %s\n", error.c_str());
        return 2;
    }
    size_t identical = 0;
    for (const RunDiff &d : diff.runs) identical += Identical(d) ? 1 : 0;
    if (as_json) {
        printf("%s\n", DiffJson(diff, tolerance, a, b).dump(2).c_str());
    } else {
        for (const RunDiff &d : diff.runs) PrintRun(d);
        for (const std::string &k : diff.only_a) printf("only in A: %s\n", k.c_str());
        for (const std::string &k : diff.only_b) printf("only in B: %s\n", k.c_str());
        printf("%zu run%s in both: %zu identical, %zu differ; %zu only in A, %zu only in B\n", diff.runs.size(),
               diff.runs.size() == 1 ? "" : "s", identical, diff.runs.size() - identical, diff.only_a.size(),
               diff.only_b.size());
    }
    // The two lists matter: folders with no run in common have 0 identical of 0 compared and would
    // otherwise pass as the same.
    const bool same = identical == diff.runs.size() && diff.only_a.empty() && diff.only_b.empty();
    // Output that did not get through, to a full disk for instance, gives 2, so a caller does not
    // take a cut-off report for a result.
    if (fflush(stdout) != 0 || ferror(stdout)) return 2;
    return same ? 0 : 1;
}
