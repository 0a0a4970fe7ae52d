// Pieces of the simulator's messages: counts with their nouns, host messages with their
// addresses masked so that every build words them the same.
#ifndef KRTA_SIM_MESSAGE_TEXT_H
#define KRTA_SIM_MESSAGE_TEXT_H

#include <stdint.h>

#include <string>

// Replaces the addresses in a host message by "@address": 0x with its hexadecimal digits, and
// any word of 8 to 16 hexadecimal digits.
std::string MaskAddresses(const std::string &text);
// "1 block", "2 blocks": a count with its noun, which takes an s unless the count is one.
std::string CountText(uint64_t count, const char *noun);

#endif  // KRTA_SIM_MESSAGE_TEXT_H
