#include <gtest/gtest.h>

#include <string>

#include "app/list_widgets.h"
#include "text/utf8.h"

namespace {

// One unit per character, so the cuts are exact.
float characters(const std::string& s) {
    float n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ElideMiddle, KeepsBothEndsWithinTheWidth) {
    const struct {
        std::string text;
        float width;
        std::string shown;
    } cases[] = {
        {"short", 5, "short"},                                 // fits: untouched
        {"abcdefghij", 7, "ab…ghij"},                          // six characters kept, the end gets two thirds
        {"abcdefghij", 9, "ab…efghij"},
        {"/home/u/docs/report-final.pdf", 16, "/home…-final.pdf"},
        {"αβγδεζηθικ", 5, "α…θικ"},                            // whole characters, never a byte of one
        {"日本語のとても長いファイル名.txt", 8, "日本…名.txt"},
        {"abc", 0.5f, "…"},                                    // nothing fits beside the mark
    };
    for (const auto& c : cases) {
        const std::string got = elide_middle(c.text, c.width, characters);
        EXPECT_EQ(got, c.shown) << c.text << " in " << c.width;
        EXPECT_TRUE(is_valid_utf8(got)) << got;
    }
    // Every width from nothing to the whole: within it, and as long as it allows.
    const std::string path = "/srv/archive/2019/photos/holiday/IMG_2041.jpg";
    for (float w = 1; w < characters(path); ++w) {
        const std::string got = elide_middle(path, w, characters);
        EXPECT_LE(characters(got), w) << got;
        EXPECT_GE(characters(got), w - 1.0f) << got;  // the mark and all it can keep
        EXPECT_NE(got.find("…"), std::string::npos) << got;
        EXPECT_TRUE(w < 2 || got.ends_with("g")) << got;  // the end goes last
    }
}

}  // namespace
