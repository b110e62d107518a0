#include <gtest/gtest.h>

#include "text/format.h"

namespace {

TEST(Format, Size) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},  // rounds up without moving to the next unit
        {1048576, "1.0 MB"},
        {1000000000000ull, "931.3 GB"},
        {1ull << 50, "1.0 PB"},
        {1ull << 61, "2048.0 PB"},  // nothing beyond PB
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(Format, Count) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_count(c.n), c.text) << c.n;
}

}  // namespace
