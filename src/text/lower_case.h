#pragma once

// Full Unicode lower-casing (ICU, root locale), with the final-sigma rule:
// "ΟΔΟΣ" becomes "οδος" ending in ς. Invalid UTF-8 is repaired to U+FFFD first.
// ASCII text takes a fast path that gives the same result.

#include <string>
#include <string_view>

std::string lower_case(std::string_view text);
// The same, appended to `out` (no temporary string per call).
void append_lower_case(std::string& out, std::string_view text);
// The form the name search compares, appended as units: every character
// lower-cased on its own and then case-folded, so one rule serves a query and
// a name alike, whatever stands around a character (Σ, σ and the final ς are
// all σ; İ becomes i + U+0307; ẞ becomes ß, never ss). Each invalid UTF-8
// sequence (maximal ill-formed subpart) is one unit that holds its bytes,
// above the range of code points (see search_unit_bytes): it equals only the
// same bytes, never U+FFFD nor another invalid sequence.
void append_search_chars(std::u32string& out, std::string_view text);
// The bytes of an invalid sequence's unit; empty for a code point.
std::string search_unit_bytes(char32_t unit);
