// The one rule for the files a model names, and for the model file itself.
#include "sim/scene/model_files.h"

#include <fstream>
#include <filesystem>
#include <system_error>

#include "sim/platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The value of a hexadecimal digit; 0 for any other character (as the glTF reader takes it).
unsigned char HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

// Whether path lies at or below folder (both already canonical), compared part by part.
bool LiesInside(const fs::path &folder, const fs::path &path) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

// Whether uri is a data URI; size: the bytes its base64 text decodes to (at most).
bool DataUriSize(const std::string &uri, uint64_t *size) {
    if (uri.compare(0, 5, "data:") != 0) return false;
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) return false;
    const uint64_t text = uri.size() - comma - 1;
    *size = (text + 3) / 4 * 3;
    return true;
}

// Whether a relative name is what the model gave: not rooted, no drive and no scheme.
bool IsRelativeName(const std::string &name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    const size_t colon = name.find(':');
    return colon == std::string::npos || name.find_first_of("/\\") < colon;
}

}  // namespace

std::string DecodeUriText(const std::string &uri) {
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && uri.size() > i + 2) {
            out += static_cast<char>((HexValue(static_cast<unsigned char>(uri[i + 1])) << 4) |
                                     HexValue(static_cast<unsigned char>(uri[i + 2])));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool CheckRegularFile(const std::string &path, uint64_t limit, uint64_t *size, std::string *why) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(path), ec);
    if (ec || !fs::exists(status)) return *why = "does not exist", false;
    if (fs::is_directory(status)) return *why = "is a folder, not a file", false;
    if (!fs::is_regular_file(status)) return *why = "is not a regular file (a pipe, a device or a socket)", false;
    const uintmax_t bytes = fs::file_size(fs::u8path(path), ec);
    if (ec) return *why = "cannot be read", false;
    if (bytes > limit) return *why = "is larger than the limit of " + std::to_string(limit) + " bytes", false;
    *size = uint64_t(bytes);
    return true;
}

bool ReadRegularFile(const std::string &path, uint64_t limit, std::vector<unsigned char> *out,
                     std::string *why) {
    uint64_t size = 0;
    if (!CheckRegularFile(path, limit, &size, why)) return false;
    std::ifstream file(fs::u8path(path), std::ios::binary);
    if (!file) return *why = "cannot be read", false;
    out->resize(size_t(size));
    if (size > 0 && !file.read(reinterpret_cast<char *>(out->data()), std::streamsize(size)))
        return *why = "cannot be read", false;
    // A file that grew since it was measured is read only up to the size measured, then refused.
    if (file.peek() != std::char_traits<char>::eof())
        return *why = "changed while it was read", false;
    return true;
}

bool ResolveNamedFile(const std::string &base_dir, const std::string &uri, uint64_t budget_bytes,
                      NamedFile *out, std::string *why) {
    *out = NamedFile();
    uint64_t size = 0;
    if (DataUriSize(uri, &size)) {
        if (size > budget_bytes)
            return *why = "holds more bytes than the model may bring (" + std::to_string(budget_bytes) +
                          " left of its limit)", false;
        out->is_data = 1;
        out->size_bytes = size;
        return true;
    }
    const std::string name = DecodeUriText(uri);
    if (!IsRelativeName(name))
        return *why = "is not a name relative to the model's folder (an absolute path, a drive or a scheme)", false;
    if (base_dir.empty()) return *why = "names a file, and this model has no folder to read it from", false;
    fs::path folder, target;
    if (!ResolveFilePath(fs::u8path(base_dir), &folder))
        return *why = "cannot be looked for: the model's folder cannot be resolved", false;
    if (!ResolveFilePath(folder / fs::u8path(name), &target)) return *why = "does not exist", false;
    if (!LiesInside(folder, target)) return *why = "lies outside the model's folder", false;
    if (!CheckRegularFile(target.u8string(), budget_bytes, &size, why)) {
        if (why->rfind("is larger", 0) == 0)
            *why = "is larger than what is left of the model's limit (" + std::to_string(budget_bytes) + " bytes)";
        return false;
    }
    out->path = target.u8string();
    out->size_bytes = size;
    return true;
}
