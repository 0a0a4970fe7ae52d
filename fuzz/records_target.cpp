// Fuzz target fuzz_records: the two records a run's process and its call exchange, read from
// arbitrary text: the run's description (ReadRunDescription) and the run's report
// (ReadReportRecord).
//
// Each reader must accept the input or refuse it with a message that starts with the name it
// gives the record and stays short. What a reader accepts is written again, and that text must
// read back to a record that is written the same way (nothing the reader takes in is lost or
// changed by the writer), and a description it accepts names a run folder inside the output
// folder. Any other outcome aborts with the reason; the sanitizers of the fuzz build catch
// crashes, leaks and undefined behaviour.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "sim/programs/run_description.h"

namespace {

// Longest message a reader may give for one input, bytes.
const size_t kMaxMessage = 2000;

[[noreturn]] void FailInput(const char *why, const std::string &message) {
    fprintf(stderr, "fuzz_records: %s\n  message: %.300s\n", why, message.c_str());
    abort();
}

// A refusal's message: it names the record and is an excerpt at most.
void CheckRefusal(const std::string &error, const std::string &name) {
    if (error.compare(0, name.size() + 2, name + ": ") != 0)
        FailInput("the refusal does not start with the record's name", error);
    if (error.size() > kMaxMessage) FailInput("the refusal is longer than an excerpt", error);
}

// Whether OUT joined with folder, made normal, lies below OUT.
bool InsideOut(const std::string &folder) {
    try {
        const std::filesystem::path out = "out";
        const std::filesystem::path joined = (out / std::filesystem::u8path(folder)).lexically_normal();
        const auto parted = std::mismatch(out.begin(), out.end(), joined.begin(), joined.end());
        return parted.first == out.end() && parted.second != joined.end() && !parted.second->empty();
    } catch (const std::exception &) {
        return false;
    }
}

void FuzzDescription(const std::string &text) {
    RunDescription d;
    std::string error;
    if (!ReadRunDescription(text, &d, &error)) return CheckRefusal(error, "the run's description");
    if (!InsideOut(d.folder)) FailInput("a description with a folder outside the output folder was accepted", d.folder);
    const std::string written = RunDescriptionText(d);
    RunDescription again;
    if (!ReadRunDescription(written, &again, &error)) FailInput("a written description is refused", error);
    if (RunDescriptionText(again) != written) FailInput("a description does not read back as written", written);
}

void FuzzReport(const std::string &text) {
    RunReport r;
    std::string error;
    if (!ReadReportRecord(text, "r", &r, &error)) return CheckRefusal(error, "r");
    const std::string written = ReportRecordText(r);
    RunReport again;
    if (!ReadReportRecord(written, "r", &again, &error)) FailInput("a written report is refused", error);
    if (ReportRecordText(again) != written) FailInput("a report does not read back as written", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    FuzzDescription(text);
    FuzzReport(text);
    return 0;
}
