/*
 * Each method keeps count equal to the number of set bits, so comparing count before and after
 * tells whether anything was new.
 */
#include "text/codepoint_set.h"

#include <bit>
#include <cstring>

#include "text/utf8.h"

bool CodepointSet::add(char32_t c) {
    if (c >= 0x110000 || has(c)) return false;
    // Word c/64 holds bit c%64; for example U+00E9 (233) sets bit 41 of word 3.
    bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    ++count;
    return true;
}

bool CodepointSet::add_text(std::string_view text) {
    const std::size_t before = count;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n) {
        // Names are mostly ASCII: eight bytes at a time.
        if (pos + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + pos, 8);
            // Zero under this mask means no byte has its high bit set: eight ASCII bytes, skipped.
            if ((word & 0x8080808080808080ull) == 0) {
                pos += 8;
                continue;
            }
        }
        const unsigned char b = s[pos];
        if (b < 0x80) {
            ++pos;
            continue;
        }
        // Well-formed two- and three-byte forms inline; everything else
        // through the full decoder.
        if (b >= 0xC2 && b <= 0xDF && pos + 1 < n && (s[pos + 1] & 0xC0) == 0x80) {
            add(static_cast<char32_t>((b & 0x1F) << 6 | (s[pos + 1] & 0x3F)));
            pos += 2;
            continue;
        }
        // E0 and ED allow narrower second bytes, so only E1 to EC are decoded here.
        if (b >= 0xE1 && b <= 0xEC && pos + 2 < n && (s[pos + 1] & 0xC0) == 0x80 && (s[pos + 2] & 0xC0) == 0x80) {
            add(static_cast<char32_t>((b & 0x0F) << 12 | (s[pos + 1] & 0x3F) << 6 | (s[pos + 2] & 0x3F)));
            pos += 3;
            continue;
        }
        const Utf8Char c = decode_utf8(text, pos);
        add(c.code);
        pos += c.len;
    }
    return count != before;
}

bool CodepointSet::merge(const CodepointSet& other) {
    const std::size_t before = count;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // Only bits new to this set, so count grows by exactly their popcount.
        const std::uint64_t fresh = other.bits[i] & ~bits[i];
        if (!fresh) continue;
        bits[i] |= fresh;
        count += static_cast<std::size_t>(std::popcount(fresh));
    }
    return count != before;
}
