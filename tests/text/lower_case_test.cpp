#include <gtest/gtest.h>

#include "text/codepoint_set.h"
#include "text/lower_case.h"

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
