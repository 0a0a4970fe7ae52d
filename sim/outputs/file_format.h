// The one check a reader of the simulator's own JSON files (summary.json, index.json, a child's
// answer) makes before it reads a field: that the file says it is of the format the reader knows.
#ifndef KRTA_SIM_FILE_FORMAT_H
#define KRTA_SIM_FILE_FORMAT_H

#include <stdint.h>

#include <string>

#include <nlohmann/json.hpp>

// Whether file (named in the message) is a JSON object whose "format" is expected. False with a
// message that names the file, what it holds instead (no object, no format, another format)
// and the format this program reads.
bool CheckFileFormat(const nlohmann::json &file, int64_t expected, const std::string &name,
                     std::string *error);

// Any bytes as a JSON value that reads back to the same bytes: a string when they are
// well-formed UTF-8, else the array of the bytes' values (a path on Linux may hold any bytes).
nlohmann::json BytesValue(const std::string &bytes);
// The bytes of such a value; false when it is neither a string nor an array of byte values.
bool ReadBytesValue(const nlohmann::json &value, std::string *bytes);

#endif  // KRTA_SIM_FILE_FORMAT_H
