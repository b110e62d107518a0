#pragma once

// A set of Unicode code points as one bit each (136 KiB). The window's glyph
// atlas is built from one; a scan collects the characters of its names into
// one on its own thread, so the UI only merges bits.

#include <cstdint>
#include <string_view>
#include <vector>

struct CodepointSet {
    std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(0x110000 / 64);
    std::size_t count = 0;

    bool add(char32_t c);  // true when it was new
    bool has(char32_t c) const { return c < 0x110000 && (bits[c >> 6] >> (c & 63) & 1); }
    // Adds every character of the text; invalid UTF-8 counts as U+FFFD, ASCII
    // is skipped (always present where this is used). True when one was new.
    bool add_text(std::string_view text);
    bool merge(const CodepointSet& other);  // true when one was new
};
