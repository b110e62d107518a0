#include "app/display_text.h"

#include "text/utf8.h"

// A function-local static: built on the first call, then the one map that build_fonts fills and
// display_text reads.
std::unordered_map<char32_t, char16_t>& stand_in_slots() {
    static std::unordered_map<char32_t, char16_t> map;
    return map;
}

std::string display_text(std::string_view text) {
    std::size_t pos = 0;
    // Most text is ASCII or plain BMP text that is valid: hand it over as it is.
    bool plain = true;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Char c = decode_utf8(text, pos);
        if (!c.valid || needs_stand_in(c.code)) {
            plain = false;
            break;
        }
        pos += c.len;
    }
    if (plain) return std::string(text);
    // Everything before pos passed the check, and pos sits at the first character that needs work,
    // so the second loop starts there.
    std::string out(text.substr(0, pos));
    const auto& slot_map = stand_in_slots();
    while (pos < text.size()) {
        const Utf8Char c = decode_utf8(text, pos);
        pos += c.len;
        if (!c.valid) {
            append_utf8(out, 0xFFFD);
        } else if (needs_stand_in(c.code)) {
            auto it = slot_map.find(c.code);
            // The slot is a char16_t in the private-use range; a character the atlas gave no slot
            // is drawn as MISSING_GLYPH.
            append_utf8(out, it != slot_map.end() ? it->second : MISSING_GLYPH);
        } else {
            // Characters that need no change are copied as their original bytes, not encoded
            // again.
            out.append(text.substr(pos - c.len, c.len));
        }
    }
    return out;
}
