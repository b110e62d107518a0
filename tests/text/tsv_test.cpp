#include <gtest/gtest.h>

#include "text/tsv.h"

namespace {

TEST(TsvEscape, OnlyTheFourBytesThatBreakARecord) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
        {"\\t", "\\\\t"},                       // a real backslash-t stays readable as such
        {std::string("x\0y\xFF", 4), std::string("x\0y\xFF", 4)},  // other bytes as they are
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string got = "prefix:";
        append_tsv_escaped(got, in);
        EXPECT_EQ(got, "prefix:" + out);
    }
}

}  // namespace
