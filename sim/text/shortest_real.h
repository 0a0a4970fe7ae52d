// The shortest text that reads back to the same float, laid out as std::to_chars(first, last,
// value) lays it out (plain form: fixed or exponent, whichever is shorter, fixed on a tie), from
// the shortest decimal digits of a well-kept library rather than the standard library's slower
// general path.
#ifndef KRTA_SIM_TEXT_SHORTEST_REAL_H
#define KRTA_SIM_TEXT_SHORTEST_REAL_H

// Room the formatter needs at out, bytes: the text takes at most 15 ("-1.23456789e-38"), and
// the bytes after it up to this many may be overwritten.
enum { kMaxTextRoom = 32 };
// Writes the text of a finite float at out (room for kMaxTextRoom bytes); returns the end. The
// bytes are those of std::to_chars for every finite float (a one-off check over all 2^32 bit
// patterns, bench/real_text_check.cpp).
char *FormatShortestFloat(char *out, float value);

#endif  // KRTA_SIM_TEXT_SHORTEST_REAL_H
