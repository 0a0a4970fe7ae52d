// The format check of the simulator's own files.
#include "sim/outputs/file_format.h"

#include "sim/text/text.h"

bool CheckFileFormat(const nlohmann::json &file, int64_t expected, const std::string &name,
                     std::string *error) {
    if (!file.is_object()) return *error = name + ": not a JSON object", false;
    const auto format = file.find("format");
    // The type test comes before the conversion, so a format of 1.0 or "1" is refused even when 1
    // is expected.
    if (format != file.end() && format->is_number_integer() && format->get<int64_t>() == expected)
        return true;
    const std::string found = format == file.end() ? "no format" : "format " + TextExcerpt(format->dump());
    *error = name + ": " + found + ", but this krta-sim reads format " + std::to_string(expected) +
             " (a file of another version)";
    return false;
}

nlohmann::json BytesValue(const std::string &bytes) {
    if (FindBadUtf8(bytes) == std::string::npos) return bytes;
    nlohmann::json values = nlohmann::json::array();
    // Without the cast, byte 0xFF could become -1 where char is signed, and ReadBytesValue would
    // refuse it; with it the value is 255.
    for (const char c : bytes) values.push_back(static_cast<unsigned char>(c));
    return values;
}

bool ReadBytesValue(const nlohmann::json &value, std::string *bytes) {
    if (value.is_string()) return *bytes = value.get<std::string>(), true;
    if (!value.is_array()) return false;
    bytes->clear();
    for (const nlohmann::json &b : value) {
        // Testing for unsigned first refuses -1 and 1.5 before get could convert them. A refusal
        // midway leaves the bytes read so far in the output.
        if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return false;
        *bytes += char(b.get<uint64_t>());
    }
    return true;
}
