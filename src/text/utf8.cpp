/*
 * Checks, decodes, repairs, cuts and encodes UTF-8 held in byte strings. sequence_at is the one
 * validator behind decode_utf8, is_valid_utf8 and repair_utf8, so all three agree on where a
 * sequence ends and how many bytes an ill-formed one spans. repair_utf8 writes one U+FFFD for each
 * span that decode_utf8 reports as invalid.
 */
#include "text/utf8.h"

namespace {

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to how many
// bytes form the ill-formed subpart to replace (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t& bad) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(pos);
    // Starts at 1, so a bad lead byte, or a bad second byte, replaces only the lead.
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        // The narrowed second-byte range keeps out E0 80 80, which is U+0000 written in three
        // bytes.
        if (lead == 0xE0) lo = 0xA0;       // no overlong forms
        else if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        else if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        // Input that ends partway through a sequence is ill-formed, and the bytes already accepted
        // form one span.
        if (pos + i >= s.size()) return 0;
        const unsigned char c = b(pos + i);
        const bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return 0;
        // For F0 90 41, the bytes F0 and 90 pass and 41 fails, so bad is 2 and both become one
        // U+FFFD.
        bad = i + 1;
    }
    return len;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s, std::size_t pos) {
    std::size_t bad;
    const std::size_t len = sequence_at(s, pos, bad);
    if (len == 0) return {0xFFFD, bad, false};
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    // The lead mask keeps its payload bits. For C3 A9, 0x03 shifted left by 6 and ORed with 0x29
    // gives U+00E9.
    char32_t c = len == 1 ? b(0) : len == 2 ? (b(0) & 0x1F) : len == 3 ? (b(0) & 0x0F) : (b(0) & 0x07);
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (b(i) & 0x3F);
    return {c, len, true};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0, bad; pos < text.size();) {
        const std::size_t len = sequence_at(text, pos, bad);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    // Valid text is copied whole, without the per-sequence loop.
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0, bad; pos < text.size();) {
        const std::size_t len = sequence_at(text, pos, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // The loop moves past the whole ill-formed span so it yields only one replacement.
            pos += bad;
        } else {
            out.append(text, pos, len);
            pos += len;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // The first byte left out must begin a character, not continue one.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // For "é" (C3 A9) with bytes = 1, text[1] continues a character, so end backs up to 0 and the
    // result is empty.
    return text.substr(0, end);
}

// The code point's range picks 1 to 4 bytes. For example, U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
