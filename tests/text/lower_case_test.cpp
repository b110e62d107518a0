#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>

#include "text/codepoint_set.h"
#include "text/lower_case.h"
#include "text/utf8.h"

namespace {

TEST(LowerCase, FullUnicodeWithFinalSigma) {
    const std::pair<const char*, const char*> cases[] = {
        {"README.TXT", "readme.txt"},
        {"ΟΔΟΣ", "οδος"},                 // final sigma: ς at the end
        {"ΟΔΟΣ ΣΟΦΙΑ", "οδος σοφια"},     // and σ inside a word
        {"İstanbul", "i\u0307stanbul"},   // one letter becomes two code points
        {"ÄÖÜ Straße", "äöü straße"},
        {"ДОКУМЕНТ", "документ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"名前", "名前"},
        {"a\xFF" "B", "a\uFFFDb"},        // invalid bytes become U+FFFD, never cut
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(lower_case(in), out) << in;
}

TEST(CodepointSet, CollectsAndMerges) {
    CodepointSet a, b;
    EXPECT_TRUE(a.add_text("abc é 名 😀 \xFF"));
    EXPECT_EQ(a.count, 4u);  // é, 名, 😀, U+FFFD; ASCII is skipped
    EXPECT_TRUE(a.has(U'é') && a.has(U'名') && a.has(U'😀') && a.has(0xFFFD));
    EXPECT_FALSE(a.has(U'a'));
    EXPECT_FALSE(a.add_text("名é"));
    b.add_text("ж名");
    EXPECT_TRUE(a.merge(b));
    EXPECT_EQ(a.count, 5u);
    EXPECT_FALSE(a.merge(b));
}

}  // namespace

namespace {

TEST(SearchChars, EachCharacterOnItsOwnLowerCasedAndFolded) {
    const std::pair<const char*, std::u32string> cases[] = {
        {"ReadMe.TXT", U"readme.txt"},
        {"\u039f\u0394\u039f\u03a3", U"\u03bf\u03b4\u03bf\u03c3"},  // no final sigma without context
        {"\u03bf\u03b4\u03bf\u03c2", U"\u03bf\u03b4\u03bf\u03c3"},  // and the final ς written is σ too
        {"\u0130x", U"i\u0307x"},                                    // İ still becomes two
        {"STRA\u1E9EE", U"stra\u00dfe"},                             // ẞ is ß, never ss
        {"\u00c9\u0301", U"\u00e9\u0301"},                           // combining marks stay separate
        {"\U0001F600\U00010400", U"\U0001F600\U00010428"},           // beyond U+FFFF (Deseret Ⅎ → 𐐨)
        {"\u65e5\u672c", U"\u65e5\u672c"},
        {"\u212A", U"k"},                                            // Kelvin sign
        {"\u00b5\u039c", U"\u03bc\u03bc"},                           // micro sign and capital mu: μ
        {"\uab70\u13a0", U"\u13a0\u13a0"},                           // Cherokee folds to its capitals
        {"", U""},
    };
    for (const auto& [in, out] : cases) {
        std::u32string got = U"<";
        append_search_chars(got, in);
        EXPECT_EQ(got, U"<" + out) << in;
    }
}

TEST(SearchChars, UpperAndLowerCaseOfEveryCharacterMeet) {
    // Whatever case a name was written in and a query typed in, they meet:
    // the upper and the lower case of every character give the same units.
    // Only Turkish's dotted and dotless i differ, as the root locale has it:
    // İ lowers to i + U+0307 (its simple lower case is plain i), and ı
    // upper-cases to I.
    const auto units = [](char32_t c) {
        std::string text;
        append_utf8(text, c);
        std::u32string out;
        append_search_chars(out, text);
        return out;
    };
    // The reference: ICU's lower case of the character alone, each code
    // point of it then folded.
    const auto lowered_then_folded = [](char32_t c) {
        UChar in[2], lower[8];
        int32_t in_len = 0;
        U16_APPEND_UNSAFE(in, in_len, static_cast<UChar32>(c));
        UErrorCode status = U_ZERO_ERROR;
        const int32_t len = u_strToLower(lower, 8, in, in_len, "", &status);
        EXPECT_TRUE(U_SUCCESS(status));
        std::u32string out;
        for (int32_t i = 0; i < len;) {
            UChar32 l;
            U16_NEXT_UNSAFE(lower, i, l);
            out += static_cast<char32_t>(u_foldCase(l, U_FOLD_CASE_DEFAULT));
        }
        return out;
    };
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        EXPECT_EQ(units(c), lowered_then_folded(c)) << std::hex << static_cast<unsigned>(c);
        if (c == 0x130 || c == 0x131) continue;
        const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        EXPECT_EQ(units(upper), units(lower)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(SearchChars, InvalidSequencesAreTheirOwnBytes) {
    const auto units = [](std::string_view text) {
        std::u32string out;
        append_search_chars(out, text);
        return out;
    };
    // One unit per maximal ill-formed subpart, holding its bytes.
    const std::u32string mixed = units("a\xFF\xE6\x97" "B\xFE");
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[0], U'a');
    EXPECT_EQ(search_unit_bytes(mixed[1]), "\xFF");
    EXPECT_EQ(search_unit_bytes(mixed[2]), "\xE6\x97");
    EXPECT_EQ(mixed[3], U'b');
    EXPECT_EQ(search_unit_bytes(mixed[4]), "\xFE");
    // Equal only to the same bytes: never to another invalid byte, nor to
    // U+FFFD written out, nor to any code point.
    EXPECT_EQ(units("\xFF"), units("\xFF"));
    EXPECT_NE(units("\xFF"), units("\xFE"));
    EXPECT_NE(units("\xFF"), units("\xEF\xBF\xBD"));
    EXPECT_EQ(units("\xEF\xBF\xBD"), U"\uFFFD");
    EXPECT_NE(units("\xE6\x97"), units("\xE6"));
    for (const char* bad : {"\x80", "\xC0", "\xFF", "\xE6\x97", "\xF0\x9F\x98"}) EXPECT_GT(units(bad).at(0), char32_t{0x10FFFF}) << bad;
    EXPECT_EQ(search_unit_bytes(U'a'), "");
    EXPECT_EQ(search_unit_bytes(0x10FFFF), "");
}

}  // namespace

namespace {

// ICU's lower case of the whole text: the reference for the character-by-
// character path.
std::string icu_lower(const std::string& text) {
    std::u16string in(text.size() + 1, u'\0'), lower(4 * text.size() + 8, u'\0');
    int32_t in_len = 0, lower_len = 0, out_len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &in_len, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), in.data(), in_len, "", &status);
    std::string out(3 * static_cast<std::size_t>(lower_len) + 1, '\0');
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << text;
    out.resize(static_cast<std::size_t>(out_len));
    return out;
}

TEST(LowerCase, EveryCharacterAsIcuLowersTheWholeText) {
    // Each code point between letters, so a rule that looks at neighbours
    // would show.
    std::string text;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text = "A";
        append_utf8(text, c);
        text += "B";
        ASSERT_EQ(lower_case(text), icu_lower(text)) << std::hex << static_cast<unsigned>(c);
    }
    for (const char* mixed : {"\u0130I\u0130", "\u039f\u0394\u039f\u03a3 \u03a3\u0391\u03a3.TXT", "\u1E9E\u212A\u00C5",
                              "\u10A0\u24B6\U00010400\U0001E900"})
        EXPECT_EQ(lower_case(mixed), icu_lower(mixed)) << mixed;
}

}  // namespace
