// What a plug-in needs from its operating system, behind one seam: one backend file per
// platform (platform_win32.cpp, platform_posix.cpp). A backend supplies:
//   FormatLayerName  - a layer name made from a wide format with one integer (e.g. "tire%03d")
//   the library load notification, which reports success and does no work
#ifndef KRTA_PLATFORM_H
#define KRTA_PLATFORM_H

#include <stddef.h>
#include <wchar.h>

// Capacity of a formatted layer name, in characters with the terminator.
enum { LAYER_NAME_CHARS = 64 };

// Writes format with number into out (LAYER_NAME_CHARS characters); returns out.
wchar_t *FormatLayerName(wchar_t *out, const wchar_t *format, int number);

#endif  // KRTA_PLATFORM_H
