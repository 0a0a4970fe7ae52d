// The format check of the simulator's own files.
#include "sim/outputs/file_format.h"

bool CheckFileFormat(const nlohmann::json &file, int64_t expected, const std::string &name,
                     std::string *error) {
    if (!file.is_object()) return *error = name + ": not a JSON object", false;
    const auto format = file.find("format");
    if (format != file.end() && format->is_number_integer() && format->get<int64_t>() == expected)
        return true;
    const std::string found = format == file.end() ? "no format" : "format " + format->dump();
    *error = name + ": " + found + ", but this krta-sim reads format " + std::to_string(expected) +
             " (a file of another version)";
    return false;
}
