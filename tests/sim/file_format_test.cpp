// The format check every reader of the simulator's own files makes, and the readers that make
// it: what each says of a file of another format, of none, or not of the kind it reads.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sim/outputs/outputs.h"

namespace {

// The check is handed JSON already parsed, so each text here has to be valid JSON: parse throws on
// anything else. Text that is no JSON is the next test's matter, where the reader does the
// parsing.
TEST(FileFormat, AReaderRefusesAFileOfAnotherFormatSayingWhy) {
    struct Case {
        const char *intent;
        const char *text;
        const char *message;   // empty: read
    };
    // Each message is only the start of what is expected, so whatever follows it goes unchecked.
    // The older format's case alone spells out the hint in brackets after the number.
    const Case cases[] = {
        {"the format read", "{\"format\": 2}", ""},
        {"an older format", "{\"format\": 1}",
         "index.json: format 1, but this krta-sim reads format 2 (a file of another version)"},
        {"a newer format", "{\"format\": 3}", "index.json: format 3, but this krta-sim reads format 2"},
        {"no format", "{\"runs\": []}", "index.json: no format, but this krta-sim reads format 2"},
        {"a format as text", "{\"format\": \"2\"}", "index.json: format \"2\", but this krta-sim reads format 2"},
        {"a real number", "{\"format\": 2.5}", "index.json: format 2.5, but this krta-sim reads format 2"},
        {"not an object", "[{\"format\": 2}]", "index.json: not a JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        std::string error;
        const bool read = CheckFileFormat(nlohmann::json::parse(c.text), 2, "index.json", &error);
        EXPECT_EQ(read, c.message[0] == '\0') << error;
        if (!read) {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // error begins with the message.
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        }
    }
}

TEST(FileFormat, ARunsReportIsReadOnlyFromARecordOfThisFormat) {
    // The same block serves as "memory" and "memory_after_terminate" in the fields below.
    const std::string memory = "{\"blocks_in_use\": 0, \"bytes_in_use\": 0, \"allocations\": 1, "
                               "\"resizes\": 0, \"frees\": 1, \"peak_bytes_in_use\": 64, \"refusals\": 0}";
    // What the cases share, without braces and without "result" and "missing_layers", which most
    // cases add themselves. The one command has code -1, so a missing layer that names command 1
    // names one the run never sent.
    const std::string fields = "\"deliverable\": \"pellan\", \"scenario\": \"gear\", \"title\": \"t\", "
                               "\"source\": \"builtin\", \"frame_rate\": 60, \"simulated_ms\": 50, \"frames\": 3, "
                               "\"host_calls\": 7, \"memory\": " + memory + ", \"memory_after_terminate\": " + memory +
                               ", \"failed\": 0, \"host_errors\": [], \"checks\": [], \"warnings\": [], "
                               "\"commands\": [{\"frame\": 0, \"time_ms\": 0, \"line\": 0, \"text\": \"\", "
                               "\"code\": -1, \"result\": 0}]";
    // Opens the object that each case closes. The number comes from the reader's own constant, so
    // these cases still hold when the format moves on.
    const std::string format = "{\"format\": " + std::to_string(kReportRecordFormat) + ", ";
    struct Case {
        const char *intent;
        std::string text;
        const char *message;   // empty: read
    };
    // The case without a format lacks "result" and "missing_layers" too, yet must be told about
    // the format: that is looked at before the fields. The real count is a second "host_calls"
    // after the 7 in fields, and at 8.9e121 no 64-bit integer could hold it.
    const Case cases[] = {
        {"a record of this format", format + fields + ", \"result\": \"ok\", \"missing_layers\": []}", ""},
        {"a record of another format", "{\"format\": 99, " + fields + ", \"result\": \"ok\", \"missing_layers\": []}",
         "r: format 99, but this krta-sim reads format"},
        {"no format", "{" + fields + "}", "r: no format, but"},
        {"not JSON", "{\"format\": ", "r: not JSON"},
        {"a field missing", format + fields + ", \"result\": \"ok\"}", "r: not the report of a run"},
        {"an unknown result", format + fields + ", \"result\": \"fine\", \"missing_layers\": []}",
         "r: an unknown \"result\""},
        {"a missing layer moved by a command never sent",
         format + fields + ", \"result\": \"ok\", \"missing_layers\": [{\"name\": \"gear\", \"commands\": [1], "
                           "\"on_clock\": 0}]}",
         "r: a missing layer names a command the run did not send"},
        {"a count given as a real", format + fields + ", \"result\": \"ok\", \"missing_layers\": [], \"host_calls\": 8.9e121}",
         "r: not the report of a run"},
        {"a name that is neither text nor bytes",
         format + fields + ", \"result\": \"ok\", \"missing_layers\": [{\"name\": [300], \"commands\": [], "
                           "\"on_clock\": 0}]}",
         "r: not the report of a run"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        // A new report for each case, so that the values checked below cannot be left over from an
        // earlier one.
        RunReport report;
        std::string error;
        const bool read = ReadReportRecord(c.text, "r", &report, &error);
        EXPECT_EQ(read, c.message[0] == '\0') << error;
        if (!read) {
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        }
        // The 3 and the 64 come from fields and memory above: a record that is read must also fill
        // the report.
        if (read) {
            EXPECT_EQ(report.frames, 3);
            EXPECT_EQ(report.memory.peak_bytes_in_use, 64u);
        }
    }
}

}  // namespace
