#include <gtest/gtest.h>

#include "text/utf8.h"

namespace {

TEST(Utf8, ReplacesEachIllFormedSubpart) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE6\x96\x87\xF0\x9F\x94\x8D", "\xC3\xA9\xE6\x96\x87\xF0\x9F\x94\x8D"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE6\x96", "\xEF\xBF\xBD"},                          // truncated: one replacement
        {"\xE6\x96z", "\xEF\xBF\xBDz"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repair_utf8(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.in)));
    }
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}

// A cut never splits a character: the bytes of a two-, three- or four-byte
// character go whole or not at all.
TEST(Utf8, PrefixCutsAtACharacterBoundary) {
    const struct {
        std::string_view text;
        std::size_t bytes;
        std::string_view out;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},                  // é
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE7\x9B\xB8\xE7\x9B\xB8", 5, "\xE7\x9B\xB8"},  // 相相
        {"\xF0\x9F\x98\x80x", 3, ""},           // 😀
        {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
        {"ab", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.bytes), c.out) << c.text << " " << c.bytes;
}

}  // namespace
