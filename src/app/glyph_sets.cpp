#include "app/glyph_sets.h"

#include <utility>

#include "app/display_text.h"
#include "text/format.h"

namespace {

// The blocks whose characters a CJK face draws when it has them, even where a
// face before it in the chain has a few (Symbola has の, the commonest kana,
// which would come out a size smaller than the kana around it): Hangul Jamo,
// radicals to Yi, Hangul syllables, compatibility ideographs, vertical and
// small forms, half- and full-width forms.
bool cjk_block(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE1F) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

void append(std::vector<std::uint16_t>& ranges, char32_t c) {
    if (!ranges.empty() && static_cast<char32_t>(ranges.back()) + 1 == c) {
        ranges.back() = static_cast<std::uint16_t>(c);
    } else {
        ranges.push_back(static_cast<std::uint16_t>(c));
        ranges.push_back(static_cast<std::uint16_t>(c));
    }
}

}  // namespace

CodepointSet program_glyphs(Language lang) {
    CodepointSet set;
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E}, {0xA0, 0xFF}, {0x100, 0x24F}, {0x370, 0x3FF}, {0x400, 0x52F}, {0xFFFD, 0xFFFD}};
    for (auto [lo, hi] : ranges)
        for (char32_t c = lo; c <= hi; ++c) set.add(c);
    for (const MessageEntry& e : message_table()) set.add_text(e.text[static_cast<std::size_t>(lang)]);
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) set.add_text(language_name(static_cast<Language>(i)));
    // Symbols drawn without the message table; U+200B keeps "##" in a path
    // from cutting a widget's label.
    set.add_text("⬆⬇✖✔⏷⏶⏵▼▶◀⚠⏳🔍🔗🌙☀ℹ•…›×·📁−→□\u200B");
    // The language's digit grouping (French groups with a narrow no-break space).
    set.add_text(format_count(1234567, lang));
    return set;
}

GlyphRanges glyph_ranges(const CodepointSet& wanted, const std::function<bool(char32_t)>& cjk_face_draws) {
    GlyphRanges out;
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (!wanted.bits[c >> 6]) {
            c |= 63;
            continue;
        }
        if (!wanted.has(c)) continue;
        if (needs_stand_in(c)) {
            out.stand_ins.push_back(c);
            continue;
        }
        append(out.all, c);
        if (!(cjk_block(c) && cjk_face_draws(c))) append(out.without_cjk, c);
    }
    out.all.push_back(0);
    out.without_cjk.push_back(0);
    return out;
}
