// The rules for the names a scene or scenario gives layers and objects: what the host can hold
// and give back unchanged.
#ifndef KRTA_SIM_NAMES_H
#define KRTA_SIM_NAMES_H

#include <string>

// Longest layer or object name a scene or scenario may give, in characters (code points); on
// either width of wchar_t it fits the host's KRTA_MAX_NAME_CHARS.
enum { kMaxNameChars = 256 };
// The wide string of a name as the host will hold it: false with why ("is not well-formed
// UTF-8 (byte N)", "holds a NUL character", "is longer than 256 characters", "is empty") for a
// name that cannot round-trip between UTF-8 and the host's wide names.
bool WideName(const std::string &text, std::wstring *out, std::string *why);

#endif  // KRTA_SIM_NAMES_H
