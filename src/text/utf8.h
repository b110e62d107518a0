#pragma once

// Names on Linux are bytes. The tree keeps them as they are so paths open; what
// is shown or written as text goes through this first.

#include <string>
#include <string_view>

// `text` with every invalid UTF-8 sequence (each maximal ill-formed subpart)
// replaced by U+FFFD; valid text comes back unchanged.
std::string repair_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);
// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);
