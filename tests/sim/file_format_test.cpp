// The format check every reader of the simulator's own files makes, and the readers that make
// it: what each says of a file of another format, of none, or not of the kind it reads.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sim/outputs/outputs.h"

namespace {

TEST(FileFormat, AReaderRefusesAFileOfAnotherFormatSayingWhy) {
    struct Case {
        const char *intent;
        const char *text;
        const char *message;   // empty: read
    };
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
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        }
    }
}

TEST(FileFormat, AnIndexEntryIsMadeOnlyFromASummaryOfThisFormat) {
    const std::string fields = "\"deliverable\": \"pellan\", \"scenario\": \"gear\", \"title\": \"t\", "
                               "\"source\": \"builtin\", \"result\": \"ok\", \"frames\": 3, "
                               "\"simulated_ms\": 50, \"host_errors\": [], \"checks\": [], \"warnings\": []";
    struct Case {
        const char *intent;
        std::string text;
        const char *message;   // empty: read
    };
    const Case cases[] = {
        {"a summary of this format", "{\"format\": " + std::to_string(kTraceFormat) + ", " + fields + "}", ""},
        {"a summary of format 1", "{\"format\": 1, " + fields + "}", "s.json: format 1, but this krta-sim reads format"},
        {"no format", "{" + fields + "}", "s.json: no format, but"},
        {"not JSON", "{\"format\": ", "s.json: not JSON"},
        {"a field missing", "{\"format\": " + std::to_string(kTraceFormat) + "}", "s.json: not a summary of a run"},
        {"an unknown result", "{\"format\": " + std::to_string(kTraceFormat) + ", " + fields + ", \"result\": \"fine\"}",
         "s.json: an unknown \"result\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        IndexEntry entry;
        std::string error;
        const bool read = EntryFromSummary(c.text, "s.json", "pellan/gear", &entry, &error);
        EXPECT_EQ(read, c.message[0] == '\0') << error;
        if (!read) {
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        }
        if (read) {
            EXPECT_EQ(entry.frames, 3);
        }
    }
}

}  // namespace
