#include "text/lower_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

#include "text/utf8.h"

namespace {

// A search unit of an invalid sequence: its length (1 to 3 bytes) in the top
// byte, which puts every such unit far above U+10FFFF, and its bytes below in
// order.
constexpr unsigned INVALID_LENGTH_SHIFT = 24;

// Lower-cases valid UTF-8 through ICU, using stack buffers for names of
// ordinary length. Returns false when ICU refuses.
bool append_icu_lower(std::string& out, std::string_view valid) {
    constexpr int32_t STACK = 512;
    UChar small16[STACK], small_lower[STACK];
    std::vector<UChar> big16, big_lower;
    UChar* in16 = small16;
    UErrorCode status = U_ZERO_ERROR;
    int32_t len16 = 0;
    u_strFromUTF8(in16, STACK, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        big16.resize(static_cast<std::size_t>(len16));
        in16 = big16.data();
        status = U_ZERO_ERROR;
        u_strFromUTF8(in16, len16, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
    }
    if (U_FAILURE(status)) return false;

    // Lower-casing may lengthen the text (İ becomes i + combining dot).
    UChar* lower = small_lower;
    int32_t capacity = STACK;
    status = U_ZERO_ERROR;
    int32_t lower_len = u_strToLower(lower, capacity, in16, len16, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        big_lower.resize(static_cast<std::size_t>(lower_len));
        lower = big_lower.data();
        capacity = lower_len;
        status = U_ZERO_ERROR;
        lower_len = u_strToLower(lower, capacity, in16, len16, "", &status);
    }
    if (U_FAILURE(status)) return false;

    // At most three UTF-8 bytes per UTF-16 unit.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(lower_len) * 3);
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data() + start, lower_len * 3, &written, lower, lower_len, &status);
    if (U_FAILURE(status)) {
        out.resize(start);
        return false;
    }
    out.resize(start + static_cast<std::size_t>(written));
    return true;
}

// Lower-cases one character on its own and hands each resulting code point
// to `emit`. A character whose simple mapping is itself has no full mapping
// either (the one unconditional special case, U+0130, has a simple one), so
// most characters of non-Latin scripts never reach ICU.
template <class Emit>
void lower_char(const Utf8Char& c, Emit&& emit) {
    const auto cp = static_cast<UChar32>(c.code);
    if (!c.valid || u_tolower(cp) == cp) {
        emit(c.code);
        return;
    }
    UChar in16[2], lower16[8];
    int32_t in_len = 0;
    U16_APPEND_UNSAFE(in16, in_len, cp);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t lower_len = u_strToLower(lower16, 8, in16, in_len, "", &status);
    if (U_FAILURE(status)) {
        emit(c.code);
        return;
    }
    for (int32_t i = 0; i < lower_len;) {
        UChar32 l;
        U16_NEXT_UNSAFE(lower16, i, l);
        emit(static_cast<char32_t>(l));
    }
}

// Character by character, writing UTF-8: what ICU gives for the whole text
// whenever no character's lower case depends on its neighbours. In the root
// locale only the capital sigma does (final sigma), so texts holding one go
// to ICU whole. The common cases are kept short: ASCII is folded in place and
// a character that stays as it is is copied as its bytes.
void append_lower_each(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            ++pos;
            continue;
        }
        const Utf8Char c = decode_utf8(text, pos);
        if (c.valid && u_tolower(static_cast<UChar32>(c.code)) == static_cast<UChar32>(c.code)) {
            out.append(text, pos, c.len);
        } else {
            lower_char(c, [&](char32_t l) { append_utf8(out, l); });
        }
        pos += c.len;
    }
}

}  // namespace

void append_lower_case(std::string& out, std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        const std::size_t start = out.size();
        out.append(text);
        for (std::size_t i = start; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        return;
    }
    if (text.find("\xCE\xA3") == std::string_view::npos) {  // no capital sigma (U+03A3)
        append_lower_each(out, text);
        return;
    }
    if (is_valid_utf8(text)) {
        if (!append_icu_lower(out, text)) out.append(text);
        return;
    }
    const std::string valid = repair_utf8(text);
    if (!append_icu_lower(out, valid)) out.append(valid);
}

std::string lower_case(std::string_view text) {
    std::string out;
    append_lower_case(out, text);
    return out;
}

void append_search_chars(std::u32string& out, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out += static_cast<char32_t>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            ++pos;
            continue;
        }
        const Utf8Char c = decode_utf8(text, pos);
        if (!c.valid) {
            auto unit = static_cast<char32_t>(c.len << INVALID_LENGTH_SHIFT);
            for (std::size_t k = 0; k < c.len; ++k)
                unit |= static_cast<char32_t>(static_cast<unsigned char>(text[pos + k])) << (8 * (2 - k));
            out += unit;
        } else if (c.code == 0x130) {
            // İ, the one character whose lower case (i + U+0307 in the root
            // locale) its simple folding leaves out.
            out += U'i';
            out += U'\u0307';
        } else {
            // Folding a character gives what folding its lower case gives, so
            // one look-up does both.
            out += static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c.code), U_FOLD_CASE_DEFAULT));
        }
        pos += c.len;
    }
}

std::string search_unit_bytes(char32_t unit) {
    const std::size_t len = unit >> INVALID_LENGTH_SHIFT;
    std::string bytes;
    for (std::size_t k = 0; k < len && k < 3; ++k) bytes += static_cast<char>((unit >> (8 * (2 - k))) & 0xFF);
    return bytes;
}
