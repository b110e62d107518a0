#include <gtest/gtest.h>

#include "text/white_space.h"

namespace {

TEST(TrimWhiteSpace, UnicodeSpacesAtBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"  report  ", "report"},
        {"\t\r\nreport\n", "report"},
        {"\u3000report\u3000", "report"},         // ideographic space
        {"\u00a0\u2003report\u202f\u205f", "report"},  // no-break, em, narrow no-break, math space
        {"\u0085\u2028report\u2029", "report"},   // next line, line and paragraph separators
        {"a b", "a b"},                           // inside stays
        {" \u3000 ", ""},
        {"", ""},
        {"\u200bx\u200b", "\u200bx\u200b"},       // zero-width space is not White_Space
        {" \xE3\x80", "\xE3\x80"},                // a cut ideographic space is no space
        {"\x80 x \x80", "\x80 x \x80"},           // stray continuation bytes stay
        {"x \xA0", "x \xA0"},
        {"\xE3\x80\x80\xE3\x80\x80x\xE3\x80\x80", "x"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

}  // namespace
