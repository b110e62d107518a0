#pragma once

// Full Unicode lower-casing (ICU, root locale), with the final-sigma rule:
// "ΟΔΟΣ" becomes "οδος" ending in ς. Invalid UTF-8 is repaired to U+FFFD first.
// ASCII text takes a fast path that gives the same result.

#include <string>
#include <string_view>

std::string lower_case(std::string_view text);
// The same, appended to `out` (no temporary string per call).
void append_lower_case(std::string& out, std::string_view text);
// Every character lower-cased on its own, appended as code points: no
// context, so Σ always becomes σ, while İ still becomes i + U+0307. Each
// invalid UTF-8 sequence (maximal ill-formed subpart) is one U+FFFD.
void append_lower_case_chars(std::u32string& out, std::string_view text);
