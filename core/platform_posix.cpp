// POSIX backend of the platform seam.
#include "core/platform.h"

wchar_t *FormatLayerName(wchar_t *out, const wchar_t *format, int number) {
    if (swprintf(out, LAYER_NAME_CHARS, format, number) < 0) out[0] = L'\0';
    return out;
}
