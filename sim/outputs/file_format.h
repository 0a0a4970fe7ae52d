// The one check a reader of the simulator's own JSON files (summary.json, index.json, a child's
// answer) makes before it reads a field: that the file says it is of the format the reader knows;
// and the readers of its fields, which refuse a value the writer would not have written.
#ifndef KRTA_SIM_FILE_FORMAT_H
#define KRTA_SIM_FILE_FORMAT_H

#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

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

// The value as a whole number of type T: false unless it is a JSON integer within T's range (a
// real, a text or a number out of range is refused, never converted).
template <typename T>
bool ReadWholeNumber(const nlohmann::json &value, T *out) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v > uint64_t(std::numeric_limits<T>::max())) return false;
        *out = T(v);
        return true;
    }
    const int64_t v = value.get<int64_t>();
    if (v < int64_t(std::numeric_limits<T>::min())) return false;  // a negative for an unsigned T
    if (v > 0 && uint64_t(v) > uint64_t(std::numeric_limits<T>::max())) return false;
    *out = T(v);
    return true;
}

// Thrown by the field readers below when a field is not what the writer writes (bytes, a whole
// number in range); a reader catches it, and json's own exceptions, into its one message.
struct BadField {};

// The whole number of type T in field key of j; throws BadField when it is not one, or as json
// does for a missing field.
template <typename T>
T WholeOf(const nlohmann::json &j, const char *key) {
    T value;
    if (!ReadWholeNumber(j.at(key), &value)) throw BadField();
    return value;
}

// Each of the array field key of j as a whole number of type T.
template <typename T>
std::vector<T> WholesOf(const nlohmann::json &j, const char *key) {
    std::vector<T> values;
    for (const nlohmann::json &item : j.at(key)) {
        T value;
        if (!ReadWholeNumber(item, &value)) throw BadField();
        values.push_back(value);
    }
    return values;
}

// The bytes of a field that BytesValue wrote; throws BadField when it is not, or as json does
// for a missing field.
inline std::string BytesOf(const nlohmann::json &j, const char *key) {
    std::string bytes;
    if (!ReadBytesValue(j.at(key), &bytes)) throw BadField();
    return bytes;
}

#endif  // KRTA_SIM_FILE_FORMAT_H
