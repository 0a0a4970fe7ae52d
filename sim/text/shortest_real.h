// The shortest text that reads back to the same float, laid out as std::to_chars(first, last,
// value) lays it out (plain form: fixed or exponent, whichever is shorter, fixed on a tie), from
// the shortest decimal digits of a well-kept library rather than the standard library's slower
// general path.
#ifndef KRTA_SIM_TEXT_SHORTEST_REAL_H
#define KRTA_SIM_TEXT_SHORTEST_REAL_H

// Writes the text of a finite float at out (at most 15 bytes: "-1.2345678e-38"); returns the
// end. The bytes are those of std::to_chars for every finite float (a one-off check over all
// 2^32 bit patterns, bench/real_text_check.cpp).
char *FormatShortestFloat(char *out, float value);

#endif  // KRTA_SIM_TEXT_SHORTEST_REAL_H
