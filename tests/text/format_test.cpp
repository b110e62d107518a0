/*
 * Checks the text formatters for byte sizes, counts, decimals and times against fixed expected
 * strings, language by language. Most calls name their language; the one-argument format_count,
 * format_size and format_decimal follow the process-wide current language instead.
 * CountInEveryLanguage changes that language and sets it back when it ends. The datetime checks
 * pass an explicit offset, except where they compare the one-argument form with local_offset().
 */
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
        {1023, "1,023 B"},  // grouped as a count is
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

// The largest uint64_t value is grouped in full, so the count is formatted without going through a
// smaller or signed type.
TEST(Format, Count) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_count(c.n, Language::En), c.text) << c.n;
}

// Each language groups digits its own way, and marks decimals its own way
// (never with its grouping mark); the current one is followed.
TEST(Format, CountInEveryLanguage) {
    const struct {
        Language lang;
        const char* thousand;
        const char* million;
        const char* size;  // 1536 bytes
    } cases[] = {
        {Language::ZhTW, "1,000", "1,234,567", "1.5 KB"},  // and 1000 bytes as the thousand
        {Language::ZhCN, "1,000", "1,234,567", "1.5 KB"},
        {Language::En, "1,000", "1,234,567", "1.5 KB"},
        {Language::Ja, "1,000", "1,234,567", "1.5 KB"},
        {Language::Ko, "1,000", "1,234,567", "1.5 KB"},
        {Language::De, "1.000", "1.234.567", "1,5 KB"},
        {Language::Fr, "1\u202F000", "1\u202F234\u202F567", "1,5 KB"},
        {Language::Es, "1.000", "1.234.567", "1,5 KB"},
        {Language::Ru, "1\u00A0000", "1\u00A0234\u00A0567", "1,5 KB"},
        {Language::Pt, "1.000", "1.234.567", "1,5 KB"},
    };
    // The current language is shared by every test in the process, so it is put back at the end. A
    // failing EXPECT does not leave the loop early, so the restore always runs.
    const Language saved = current_language();
    for (const auto& c : cases) {
        // Three digits take no grouping mark in any language.
        EXPECT_EQ(format_count(999, c.lang), "999");
        EXPECT_EQ(format_count(1000, c.lang), c.thousand) << language_code(c.lang);
        EXPECT_EQ(format_count(1234567, c.lang), c.million) << language_code(c.lang);
        // From here on the one-argument formatters must follow this language.
        set_current_language(c.lang);
        EXPECT_EQ(format_count(1234567), c.million) << language_code(c.lang);
        EXPECT_EQ(format_size(1536), c.size) << language_code(c.lang);
        // 1000 bytes is below 1024, so it stays in bytes and is grouped exactly as the count 1000.
        EXPECT_EQ(format_size(1000), std::string(c.thousand) + " B") << language_code(c.lang);
        EXPECT_EQ(format_decimal(3.14159, 2), std::string("3") + decimal_mark(c.lang) + "14");
        // The grouping mark of the thousand starts at byte 1, right after its leading digit; the
        // decimal mark must not be found there.
        EXPECT_NE(std::string(c.thousand).find(decimal_mark(c.lang)), std::size_t{1}) << language_code(c.lang);
    }
    set_current_language(saved);
}

}  // namespace

namespace {

// A time of zero means no time is known and gives an empty string whatever the offset. Otherwise
// the offset in seconds moves the clock: +8 h turns 07:05 into 15:05, and -8 h falls back into the
// previous day. The largest 32-bit value still formats.
TEST(Format, DateTimeInAFixedOffset) {
    EXPECT_EQ(format_datetime(0, 0), "");
    EXPECT_EQ(format_datetime(0, 3600), "");  // no time known, whatever the zone
    EXPECT_EQ(format_datetime(1709967900, 0), "2024/03/09 07:05");
    EXPECT_EQ(format_datetime(1709967900, 8 * 3600), "2024/03/09 15:05");
    EXPECT_EQ(format_datetime(1709967900, -8 * 3600), "2024/03/08 23:05");
    EXPECT_EQ(format_datetime(1, -3600), "1969/12/31 23:00");  // before 1970 once shifted
    EXPECT_EQ(format_datetime(0xFFFFFFFFu, 0), "2106/02/07 06:28");
    EXPECT_EQ(format_datetime(951782400, 0), "2000/02/29 00:00");  // leap day
    // The offset is taken once and kept.
    EXPECT_EQ(local_offset(), local_offset());
    // Without an offset, format_datetime uses local_offset().
    EXPECT_EQ(format_datetime(1709967900), format_datetime(1709967900, local_offset()));
}

// The expected shape is eight digits, a dash at index 8 and six digits, 15 characters in all. The
// first four digits are compared as a string against a lower bound for the year.
TEST(Format, FileTimestampShape) {
    const std::string t = file_timestamp();
    ASSERT_EQ(t.size(), 15u) << t;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == 8) {
            EXPECT_EQ(t[i], '-');
        } else {
            EXPECT_TRUE(t[i] >= '0' && t[i] <= '9') << t;
        }
    }
    EXPECT_GE(t.substr(0, 4), "2024");
}

}  // namespace
