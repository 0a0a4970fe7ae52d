// The files a model may name, and the model file itself: one rule for every reader.
//
// A file a model names (a buffer's or an image's URI) is read only when, with every symlink
// followed, it is a regular file inside the model's folder and its size fits what is left of
// the model's byte budget; a data URI counts its decoded bytes against the same budget. The
// model (or scene) file given on the command line must itself be a regular file: a folder, a
// pipe or a device is refused before it is opened, so that nothing waits on a writer.
#ifndef KRTA_SIM_MODEL_FILES_H
#define KRTA_SIM_MODEL_FILES_H

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

// A URI a model names, checked: where it leads and how many bytes it brings.
struct NamedFile {
    int32_t is_data = 0;       // 1: a data URI (bytes held in the model itself)
    std::string path;          // the regular file it names, symlinks resolved; empty for data
    uint64_t size_bytes = 0;   // the file's size, or the decoded size of a data URI
};

// Whether uri (as a model writes it) names a file the model may bring: a data URI, or a
// relative name that resolves to a regular file inside base_dir of at most budget_bytes.
// False with why (a phrase after the URI: "lies outside the model's folder") otherwise. An
// empty base_dir allows data URIs only.
bool ResolveNamedFile(const std::string &base_dir, const std::string &uri, uint64_t budget_bytes,
                      NamedFile *out, std::string *why);


// Percent-decodes a URI's text as the glTF reader does ("%20" a space, "+" a space too).
std::string DecodeUriText(const std::string &uri);

// Whether path is a regular file (symlinks followed) of at most limit bytes; false with why:
// "is a folder, not a file", "is not a regular file (a pipe, a device or a socket)", "does
// not exist", "is larger than the limit of N bytes".
bool CheckRegularFile(const std::string &path, uint64_t limit, uint64_t *size, std::string *why);

// Reads a regular file of at most limit bytes (checked before it is opened, and again while
// it is read, should it grow); false with why as CheckRegularFile's, or "cannot be read".
bool ReadRegularFile(const std::string &path, uint64_t limit, std::vector<unsigned char> *out,
                     std::string *why);

#endif  // KRTA_SIM_MODEL_FILES_H
