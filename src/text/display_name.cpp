#include "text/display_name.h"

#include <fribidi.h>

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace {

constexpr char32_t CONTROL_PICTURES = 0x2400;  // ␀, then one per C0 control in order
constexpr char32_t DEL_PICTURE = 0x2421;       // ␡
constexpr char32_t TATWEEL = 0x0640;           // joins on both sides without a letter of its own

using Chars = std::vector<FriBidiChar>;

void append_visible(Chars& out, char32_t c) {
    if (c < 0x20) {
        out.push_back(CONTROL_PICTURES + c);
    } else if (c == 0x7F) {
        out.push_back(DEL_PICTURE);
    } else if (c >= 0x80 && c <= 0x9F) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        out.insert(out.end(), {U'⟨', U'U', U'+', U'0', U'0', static_cast<FriBidiChar>(HEX[c >> 4]),
                               static_cast<FriBidiChar>(HEX[c & 15]), U'⟩'});
    } else {
        out.push_back(c);
    }
}

// The marks LRM, RLM and ALM: strong characters for the algorithm, invisible
// on screen.
bool is_mark(FriBidiChar c) { return c == FRIBIDI_CHAR_LRM || c == FRIBIDI_CHAR_RLM || c == 0x061C; }

// Whether the text needs the bidirectional algorithm at all: without a
// right-to-left character or a direction control, the logical order is the
// visual one.
bool moves(char32_t c) {
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    return FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type) || is_mark(c);
}

// One paragraph on one line: levels, Arabic joining and shaping, mirroring,
// then the line reordered. The bidi controls have done their work once the
// levels are known and are not drawn; nor are the fillers that a lam-alef
// ligature leaves in its second letter's place.
Chars visual_order(const Chars& logical) {
    const auto len = static_cast<FriBidiStrIndex>(logical.size());
    std::vector<FriBidiCharType> types(logical.size());
    std::vector<FriBidiBracketType> brackets(logical.size());
    std::vector<FriBidiLevel> levels(logical.size());
    std::vector<FriBidiArabicProp> joining(logical.size());
    fribidi_get_bidi_types(logical.data(), len, types.data());
    fribidi_get_bracket_types(logical.data(), len, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction, levels.data()))
        return logical;
    fribidi_get_joining_types(logical.data(), len, joining.data());
    fribidi_join_arabic(types.data(), len, levels.data(), joining.data());
    constexpr FriBidiFlags FLAGS = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
    Chars shaped = logical;
    fribidi_shape(FLAGS, levels.data(), len, joining.data(), shaped.data());
    std::vector<bool> hidden(logical.size());
    for (std::size_t i = 0; i < logical.size(); ++i)
        hidden[i] = FRIBIDI_IS_EXPLICIT_OR_BN(types[i]) || FRIBIDI_IS_ISOLATE(types[i]) || is_mark(logical[i]) ||
                    (shaped[i] == FRIBIDI_CHAR_FILL && logical[i] != FRIBIDI_CHAR_FILL);
    std::vector<FriBidiStrIndex> map(logical.size());
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<FriBidiStrIndex>(i);
    if (!fribidi_reorder_line(FLAGS, types.data(), len, 0, direction, levels.data(), shaped.data(), map.data()))
        return logical;
    Chars out;
    out.reserve(shaped.size());
    for (std::size_t v = 0; v < shaped.size(); ++v)
        if (!hidden[static_cast<std::size_t>(map[v])]) out.push_back(shaped[v]);
    return out;
}

std::string utf8_of(const Chars& chars) {
    std::string out;
    out.reserve(chars.size() * 2);
    for (FriBidiChar c : chars) append_utf8(out, c);
    return out;
}

}  // namespace

std::string display_name(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char b) { return b >= 0x20 && b < 0x7F; })) return std::string(utf8);
    Chars chars;
    chars.reserve(utf8.size());
    bool bidi = false;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Char c = decode_utf8(utf8, pos);
        pos += c.len;
        append_visible(chars, c.code);
        bidi = bidi || moves(c.code);
    }
    return utf8_of(bidi ? visual_order(chars) : chars);
}

void add_display_forms(CodepointSet& set) {
    for (char32_t c = 0; c < 0x20; ++c) set.add(CONTROL_PICTURES + c);
    set.add(DEL_PICTURE);
    set.add(U'⟨');
    set.add(U'⟩');

    std::vector<char32_t> mirrors, shaping;
    for (std::size_t w = 0; w < set.bits.size(); ++w) {
        for (std::uint64_t word = set.bits[w]; word; word &= word - 1) {
            const auto c = static_cast<char32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
            FriBidiChar mirror = 0;
            if (fribidi_get_mirror_char(c, &mirror)) mirrors.push_back(mirror);
            if (fribidi_get_joining_type(c) & FRIBIDI_MASK_ARAB_SHAPES) shaping.push_back(c);
        }
    }
    for (char32_t m : mirrors) set.add(m);
    // Every form a letter takes (alone, joined after, before, on both sides),
    // and every pair of them for the ligatures, through the shaping itself.
    const auto add_shaped = [&](const Chars& text) { set.add_text(display_name(utf8_of(text))); };
    for (char32_t c : shaping) {
        add_shaped({c});
        add_shaped({TATWEEL, c});
        add_shaped({c, TATWEEL});
        add_shaped({TATWEEL, c, TATWEEL});
    }
    for (char32_t first : shaping) {
        if (!(fribidi_get_joining_type(first) & FRIBIDI_MASK_JOINS_LEFT)) continue;
        for (char32_t second : shaping) {
            if (!(fribidi_get_joining_type(second) & FRIBIDI_MASK_JOINS_RIGHT)) continue;
            add_shaped({first, second});
            add_shaped({TATWEEL, first, second});
        }
    }
}
