// Windows backend of the platform seam.
#include <windows.h>

#include "core/platform.h"

wchar_t *FormatLayerName(wchar_t *out, const wchar_t *format, int number) {
    // wsprintfW writes at most 1024 characters; the formats used here are a few characters long.
    wchar_t wide[1025];
    int n = wsprintfW(wide, format, number);
    if (n < 0) n = 0;
    if (n >= LAYER_NAME_CHARS) n = LAYER_NAME_CHARS - 1;
    for (int i = 0; i < n; ++i) out[i] = wide[i];
    out[n] = L'\0';
    return out;
}

// Load and unload notifications: success for every reason; all state is built by CMD_INIT.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
