#pragma once

// Names on Linux are bytes. The tree keeps them as they are so paths open; what
// is shown or written as text goes through this first.

#include <string>
#include <string_view>

// `text` with every invalid UTF-8 sequence (each maximal ill-formed subpart)
// replaced by U+FFFD; valid text comes back unchanged.
std::string repair_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);
// The character at `pos` (< s.size()) and the bytes it spans. An ill-formed
// sequence gives U+FFFD, valid = false, and spans its maximal ill-formed
// subpart (at least one byte), as repair_utf8 replaces it.
struct Utf8Char {
    char32_t code = 0;
    std::size_t len = 0;
    bool valid = false;
};
Utf8Char decode_utf8(std::string_view s, std::size_t pos);
// The start of `text` cut to at most `bytes` bytes at a character boundary,
// so the cut never splits a character: `text` itself when it is short enough.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);
// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);
