#include <gtest/gtest.h>
#include <unicode/ustring.h>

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

TEST(LowerCaseChars, EachCharacterOnItsOwn) {
    const std::pair<const char*, std::u32string> cases[] = {
        {"ReadMe.TXT", U"readme.txt"},
        {"\u039f\u0394\u039f\u03a3", U"\u03bf\u03b4\u03bf\u03c3"},  // no final sigma without context
        {"\u0130x", U"i\u0307x"},                                    // İ still becomes two
        {"STRA\u1E9EE", U"stra\u00dfe"},
        {"\u00c9\u0301", U"\u00e9\u0301"},                           // combining marks stay separate
        {"\U0001F600\U00010400", U"\U0001F600\U00010428"},           // beyond U+FFFF (Deseret Ⅎ → 𐐨)
        {"\u65e5\u672c", U"\u65e5\u672c"},
        {"\u212A", U"k"},                                            // Kelvin sign
        {"a\xFF\xE6\x97" "B", U"a\uFFFD\uFFFDb"},                    // one U+FFFD per ill-formed part
        {"", U""},
    };
    for (const auto& [in, out] : cases) {
        std::u32string got = U"<";
        append_lower_case_chars(got, in);
        EXPECT_EQ(got, U"<" + out) << in;
    }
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
