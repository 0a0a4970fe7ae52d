// krta_bench_record OUTPUT.cpp: logs the frame the advance benchmarks time, for each
// deliverable, and writes it as straight-line code (see bench/floor_frame.h).
//
// The host calls come from the stand-in host's call log of the deliverable itself; the
// evaluations from the counted copy of the deliverable playing the same frames, which must make
// the same host calls. Run at build time. A frame that cannot be recorded (a host error, a timed
// run that ends before the frame, the copies disagreeing) is left out with a warning, and its
// message is written into the file for the benchmarks to report; the build goes on.
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/busy_aircraft.h"
#include "bench/floor_frame.h"

namespace {

// One frame of one deliverable as logged.
struct LoggedFrame {
    std::string deliverable;
    uint32_t object = 0;
    std::vector<KrtaCall> calls;
    std::vector<MathCall> math;
    std::vector<uint32_t> idle_slots;  // timed slots not running during the frame
};

// Plays the busy set up to the measured frame; returns the call-log index where it begins.
uint32_t PlayUpToMeasuredFrame(const BenchAircraft &a) {
    StartBusySet(a.host, a.object, BUSY_WITH_PATH_RUN);
    for (int32_t f = 0; f < BENCH_MEASURED_FRAME; ++f) PlayFrame(a.host, a.object);
    return krta_call_count(a.host);
}

bool LogDeliverable(const char *deliverable, LoggedFrame *out, std::string *error) {
    BenchAircraft a;
    if (!LoadBenchAircraft(deliverable, deliverable, &a, error)) {
        ReleaseBenchAircraft(&a);
        return false;
    }
    StartBusySet(a.host, a.object, BUSY_WITH_PATH_RUN);
    const std::vector<uint32_t> ending = EndingTimedSlots(a.host, a.object, BENCH_FRAMES_PER_START);
    if (!ending.empty()) {
        *error = std::string(deliverable) + ": slot " + std::to_string(ending[0]) +
                 "'s run ends before the last measured frame";
        ReleaseBenchAircraft(&a);
        return false;
    }
    const uint32_t first = PlayUpToMeasuredFrame(a);
    out->idle_slots = IdleTimedSlots(a.host, a.object);
    PlayFrame(a.host, a.object);
    out->calls = CopyCallLog(a.host, first);
    out->object = a.object;
    out->deliverable = deliverable;
    if (krta_error_count(a.host)) *error = std::string(deliverable) + ": " + HostErrorText(a.host);
    ReleaseBenchAircraft(&a);
    return error->empty();
}

bool CountDeliverable(const char *deliverable, LoggedFrame *frame, std::string *error) {
    const std::string stem = std::string(deliverable) + "_counted";
    BenchAircraft a;
    if (!LoadBenchAircraft(deliverable, stem.c_str(), &a, error)) {
        ReleaseBenchAircraft(&a);
        return false;
    }
    void *module = dlopen(BenchPluginPath(stem.c_str()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto read = module ? reinterpret_cast<ReadMathCallsFn>(dlsym(module, KRTA_READ_MATH_CALLS))
                       : nullptr;
    auto clear = module ? reinterpret_cast<ClearMathCallsFn>(dlsym(module, KRTA_CLEAR_MATH_CALLS))
                        : nullptr;
    if (!read || !clear) {
        *error = stem + " does not export its counters";
    } else {
        const uint32_t first = PlayUpToMeasuredFrame(a);
        clear();
        PlayFrame(a.host, a.object);
        size_t n = 0;
        const MathCall *calls = read(&n);
        frame->math.assign(calls, calls + n);
        const std::vector<KrtaCall> log = CopyCallLog(a.host, first);
        bool same = log.size() == frame->calls.size();
        for (size_t i = 0; same && i < log.size(); ++i)
            same = log[i].function == frame->calls[i].function &&
                   log[i].code == frame->calls[i].code;
        if (!same) *error = stem + " made other host calls than " + deliverable;
    }
    if (module) dlclose(module);
    ReleaseBenchAircraft(&a);
    return error->empty();
}

// A single-precision literal that reads back to exactly the same value.
std::string Real(float v) {
    if (isnan(v)) return "__builtin_nanf(\"\")";
    if (isinf(v)) return v > 0 ? "__builtin_inff()" : "-__builtin_inff()";
    char text[64];
    snprintf(text, sizeof text, "%af", double(v));
    return text;
}

std::string Double(double v) {
    if (isnan(v)) return "__builtin_nan(\"\")";
    if (isinf(v)) return v > 0 ? "__builtin_inf()" : "-__builtin_inf()";
    char text[64];
    snprintf(text, sizeof text, "%a", v);
    return text;
}

std::string Vector(const float *v) {
    return "{" + Real(v[0]) + ", " + Real(v[1]) + ", " + Real(v[2]) + ", " + Real(v[3]) + "}";
}

std::string Unsigned(uint64_t v) { return std::to_string(v) + "u"; }
std::string Signed(int64_t v) { return "intptr_t(" + std::to_string(v) + ")"; }

std::string WideName(const wchar_t *name) {
    std::string out = "L\"";
    for (const wchar_t *c = name; *c; ++c) {
        if (*c >= 0x20 && *c < 0x7f && *c != L'"' && *c != L'\\') {
            out += char(*c);
        } else {
            char esc[16];
            snprintf(esc, sizeof esc, "\\x%x\" L\"", unsigned(*c));
            out += esc;
        }
    }
    return out + "\"";
}

// The code of one frame: constant tables, the call function and the evaluation function.
struct FrameCode {
    std::string tables;
    std::string calls;
    std::string math;
    int32_t stand_in_replayable = 1;
};

// One call as a line of code; constants it needs by address go into the frame's tables.
std::string CallLine(const KrtaCall &c, const std::string &id, FrameCode *code, int32_t *vectors,
                     int32_t *lights) {
    auto vector_ref = [&](const float *v) {
        code->tables += "    " + Vector(v) + ",\n";
        return "k" + id + "_vectors[" + std::to_string((*vectors)++) + "]";
    };
    const std::string h = Unsigned(c.handle);
    switch (c.function) {
    case KRTA_FN_MOVE_ACTION:
        if (c.code != CMD_GET_RECORD) code->stand_in_replayable = 0;
        return "f.move_action(host, " + h + ", " + std::to_string(c.code) + ", " +
               Signed(c.int_args[0]) + ", " + Signed(c.int_args[1]) + ", " + Real(c.real_args[0]) +
               ", " + Real(c.real_args[1]) + ");";
    case KRTA_FN_MOVE_LAYER: {
        const std::string t = c.has_a ? vector_ref(c.vector_a) : "nullptr";
        const std::string r = c.has_b ? vector_ref(c.vector_b) : "nullptr";
        return "f.move_layer(host, " + h + ", " + t + ", " + r + ", 0, 0, 0);";
    }
    case KRTA_FN_SWITCH_LAYER:
        return "f.switch_layer(host, " + h + ", " + std::to_string(c.code) + ");";
    case KRTA_FN_SEARCH_LAYER:
        return "f.search_layer(host, " + h + ", " + (c.has_a ? WideName(c.name) : "nullptr") +
               ");";
    case KRTA_FN_GET_MOVE_LAYER:
        return "f.get_move_layer(host, " + h + ", " +
               (c.has_a ? "s->translation" : "nullptr") + ", " +
               (c.has_b ? "s->rotation" : "nullptr") + ", 0, 0, 0);";
    case KRTA_FN_EXT_FUNCTION:
        return "f.ext_function(host, " + h + ", " + std::to_string(c.code) + ", " +
               (c.has_a ? "s->placement" : "nullptr") + ", 0, 0, 0, 0, 0);";
    case KRTA_FN_EXT_RECALL_FUNCTION:
        if (c.code == KRTA_PROP_LIGHT_LEVEL) {
            code->tables += "    " + Vector(c.real_args) + ",\n";  // level first, rest unused
            const std::string level = "k" + id + "_vectors[" + std::to_string((*vectors)++) + "]";
            return "f.ext_recall_function(host, " + h + ", " + std::to_string(c.code) +
                   ", reinterpret_cast<intptr_t>(" + level + "), 0, 0);";
        }
        return "f.ext_recall_function(host, " + h + ", " + std::to_string(c.code) + ", " +
               Signed(c.int_args[0]) + ", 0, 0);";
    case KRTA_FN_ALLOC_MEMORY:
        code->stand_in_replayable = 0;
        return "f.alloc_memory(host, " + Unsigned(uint32_t(c.int_args[0])) + ");";
    case KRTA_FN_RESIZE_MEMORY:
        code->stand_in_replayable = 0;
        return "f.resize_memory(host, nullptr, " + Unsigned(uint32_t(c.int_args[1])) + ");";
    case KRTA_FN_FREE_MEMORY:
        code->stand_in_replayable = 0;
        return "f.free_memory(host, nullptr);";
    case KRTA_FN_SET_3D:
        return "f.set_3d(" + std::string(c.has_a ? "s->vector" : "nullptr") + ", " +
               Real(c.vector_a[0]) + ", " + Real(c.vector_a[1]) + ", " + Real(c.vector_a[2]) +
               ", " + Real(c.vector_a[3]) + ");";
    case KRTA_FN_COPY_3D: {
        const std::string from = c.has_b ? vector_ref(c.vector_b) : "nullptr";
        return "f.copy_3d(" + std::string(c.has_a ? "s->vector" : "nullptr") + ", " + from + ");";
    }
    case KRTA_FN_SET_LIGHT: {
        if (!c.has_a) return "f.set_light(host, " + std::to_string(c.code) + ", nullptr);";
        char light[512];
        snprintf(light, sizeof light, "    {%d, {%s, %s, %s}, {}, %s, {}, {%d, %d, %d}},\n",
                 int(c.int_args[1]), Real(c.vector_a[0]).c_str(), Real(c.vector_a[1]).c_str(),
                 Real(c.vector_a[2]).c_str(), Real(c.vector_a[3]).c_str(), int(c.int_args[0]),
                 int(c.int_args[0]), int(c.int_args[0]));
        const std::string ref = "&k" + id + "_lights[" + std::to_string((*lights)++) + "]";
        code->tables += std::string("#LIGHT#") + light;
        return "f.set_light(host, " + std::to_string(c.code) + ", " + ref + ");";
    }
    default:
        return "// unknown host function " + std::to_string(c.function);
    }
}

std::string MathLine(const MathCall &m, int32_t index, const std::string &id) {
    static const char *const names[] = {"", "krta_sin", "krta_cos", "krta_acos", "krta_sqrt"};
    const char *name = m.function >= MATH_SIN && m.function <= MATH_SQRT ? names[m.function] : "";
    return "    sum += float(" + std::string(name) + "(g" + id + "_arguments[" +
           std::to_string(index) + "]));\n";
}

// Splits the collected table lines into the vector table and the light table.
void SplitTables(const std::string &tables, std::string *vectors, std::string *lights) {
    size_t at = 0;
    while (at < tables.size()) {
        const size_t end = tables.find('\n', at);
        const std::string line = tables.substr(at, end - at + 1);
        if (line.compare(0, 7, "#LIGHT#") == 0)
            *lights += line.substr(7);
        else
            *vectors += line;
        at = end + 1;
    }
}

std::string FrameSource(const LoggedFrame &frame) {
    const std::string id = "_" + frame.deliverable;
    FrameCode code;
    int32_t vectors = 0, lights = 0;
    uint32_t calls_by_function[KRTA_FUNCTION_SLOTS] = {};
    uint32_t math_by_function[MATH_SQRT + 1] = {};
    for (const KrtaCall &c : frame.calls) {
        code.calls += "    " + CallLine(c, id, &code, &vectors, &lights) + "\n";
        if (c.function > 0 && c.function < KRTA_FUNCTION_SLOTS) ++calls_by_function[c.function];
    }
    std::string arguments;
    for (size_t i = 0; i < frame.math.size(); ++i) {
        code.math += MathLine(frame.math[i], int32_t(i), id);
        arguments += "    " + Double(frame.math[i].argument) + ",\n";
        const int32_t f = frame.math[i].function;
        if (f >= MATH_SIN && f <= MATH_SQRT) ++math_by_function[f];
    }
    std::string vector_table, light_table;
    SplitTables(code.tables, &vector_table, &light_table);

    std::string idle;
    for (uint32_t s : frame.idle_slots) idle += " " + std::to_string(s);
    std::string out;
    out += "// " + frame.deliverable + ": " + std::to_string(frame.calls.size()) + " host calls, " +
           std::to_string(frame.math.size()) + " evaluations. Timed slots not running:" +
           (idle.empty() ? std::string(" none") : idle) + ".\n";
    out += "const float k" + id + "_vectors[][4] = {\n" + vector_table + "    {0, 0, 0, 0},\n};\n";
    out += "const LightRecord k" + id + "_lights[] = {\n" + light_table + "    {},\n};\n";
    out += "}  // namespace\n\n";
    out += "// Not const: the evaluations are made at run time, never folded.\n";
    out += "double g" + id + "_arguments[] = {\n" + arguments + "    0.0,\n};\n\n";
    out += "namespace {\n";
    out += "void ReplayCalls" + id +
           "(const HostFunctions &f, uint32_t host, FloorScratch *s) {\n    (void)s;\n" +
           code.calls + "}\n\n";
    out += "float ReplayMath" + id + "() {\n    float sum = 0.0f;\n" + code.math +
           "    return sum;\n}\n\n";

    std::string calls_row, math_row;
    for (uint32_t n : calls_by_function) calls_row += std::to_string(n) + ", ";
    for (uint32_t n : math_by_function) math_row += std::to_string(n) + ", ";
    out += "#define FRAME" + id + " {\"" + frame.deliverable + "\", ReplayCalls" + id +
           ", ReplayMath" + id + ", " + Unsigned(frame.object) + ", {" + calls_row + "}, {" +
           math_row + "}, " + std::to_string(code.stand_in_replayable) + "}\n\n";
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: krta_bench_record OUTPUT.cpp\n");
        return 2;
    }
    std::string source =
        "// Generated by krta_bench_record (bench/record_floor.cpp) at build time: the floor of\n"
        "// frame " + std::to_string(BENCH_MEASURED_FRAME) +
        " after the busy set starts, for each deliverable. Do not edit.\n"
        "#include \"bench/floor_frame.h\"\n#include \"core/maths.h\"\n\n"
        "// clang-format off\nnamespace {\n";
    std::string frames, errors;
    uint32_t recorded = 0;
    bool first = true;
    for (const char *d : kBenchDeliverables) {
        LoggedFrame frame;
        std::string error;
        if (!LogDeliverable(d, &frame, &error) || !CountDeliverable(d, &frame, &error)) {
            // Not fatal to the build: the benchmarks of this deliverable report it instead.
            fprintf(stderr, "krta_bench_record: warning: %s\n", error.c_str());
            errors += (errors.empty() ? "" : "; ") + error;
            continue;
        }
        if (!first) source += "namespace {\n";
        first = false;
        source += FrameSource(frame);
        source += "}  // namespace\n\n";
        frames += "FRAME_" + std::string(d) + ", ";
        ++recorded;
    }
    if (first) source += "}  // namespace\n\n";
    source += "const FloorFrame kFloorFrames[] = {" + frames + "{}};\n";
    source += "const uint32_t kFloorFrameCount = " + std::to_string(recorded) + ";\n";
    std::string quoted;
    for (char c : errors) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    source += "const char kFloorRecordErrors[] = \"" + quoted + "\";\n";
    source += "// clang-format on\n";
    FILE *out = fopen(argv[1], "wb");
    if (!out || fwrite(source.data(), 1, source.size(), out) != source.size() || fclose(out)) {
        fprintf(stderr, "krta_bench_record: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
