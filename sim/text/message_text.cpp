// Counts with nouns and masked host messages.
#include "sim/text/message_text.h"

#include <regex>

std::string CountText(uint64_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string MaskAddresses(const std::string &text) {
    static const std::regex address("0x[0-9a-fA-F]+|\\b[0-9A-Fa-f]{8,16}\\b");
    return std::regex_replace(text, address, "@address");
}
