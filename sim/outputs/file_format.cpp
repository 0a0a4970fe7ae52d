// The format check of the simulator's own files.
#include "sim/outputs/file_format.h"

bool CheckFileFormat(const nlohmann::json &file, int64_t expected, const std::string &name,
                     std::string *error) {
    const std::string reads = "this program reads format " + std::to_string(expected);
    if (!file.is_object()) return *error = name + ": not a JSON object", false;
    const auto format = file.find("format");
    if (format == file.end()) return *error = name + ": no \"format\" (" + reads + ")", false;
    if (!format->is_number_integer())
        return *error = name + ": \"format\" is not a whole number (" + reads + ")", false;
    const int64_t found = format->get<int64_t>();
    if (found == expected) return true;
    *error = name + ": format " + std::to_string(found) + ", " + reads +
             " (the file was written by another version of krta-sim)";
    return false;
}
