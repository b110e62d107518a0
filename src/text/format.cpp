/*
 * Turns sizes, counts, decimals, signed byte changes, 128-bit integers and Unix times into display
 * text. Counts use the language's digit grouping, learnt once per language from format_message.
 * Decimals and sizes use its decimal mark. Dates come from a civil-calendar conversion, applied
 * after adding the local offset fixed for the whole process.
 */
#include "text/format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <mutex>

// Example: 1536 bytes is 1.5 after one division, giving "1.5 KB". The loop stops at PB, so 2^61
// bytes gives "2048.0 PB".
std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return format_count(bytes) + " B";  // "1,000 B", grouped as counts are
    static constexpr std::array<const char*, 5> units = {"KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (v >= 1024.0 && unit + 1 < units.size()) {
        v /= 1024.0;
        ++unit;
    }
    return format_decimal(v, 1) + " " + units[unit];
}

char decimal_mark(Language lang) {
    switch (lang) {
        case Language::De:
        case Language::Fr:
        case Language::Es:
        case Language::Ru:
        case Language::Pt: return ',';
        default: return '.';
    }
}

// Only the first '.' is replaced; with decimals 0 snprintf writes no mark and the text is returned
// unchanged. Example: (3.14159, 2) gives "3.14", or "3,14" when the language is German.
std::string format_decimal(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string out = buf;
    // snprintf's own mark is the C locale's, the program's always.
    if (const std::size_t dot = out.find('.'); dot != std::string::npos) out[dot] = decimal_mark(current_language());
    return out;
}

namespace {

// How a language groups digits, read once from ICU's formatting of two
// numbers: every list of rows writes counts, and ICU takes microseconds each.
struct Grouping {
    // Kept as "," when ICU's output cannot be read.
    std::string separator{","};
    std::size_t shortest = 4;  // digits of the shortest number that is grouped
};

// Example: "1,234,567" is 9 bytes, so the separator is (9 − 7) / 2 = 1 byte; a 3-byte separator
// makes 13 bytes and gives 3. If million does not look grouped (under 9 bytes, or not 1…567), the
// defaults stay. A language that writes 1234 ungrouped starts grouping at five digits.
const Grouping& grouping(Language lang) {
    // One flag per language, so each grouping is read once even when several threads ask at the
    // same time.
    static std::array<std::once_flag, LANGUAGE_COUNT> read;
    static std::array<Grouping, LANGUAGE_COUNT> groupings;
    const auto i = static_cast<std::size_t>(lang);
    std::call_once(read[i], [&] {
        Grouping& g = groupings[i];
        // As the counted texts write them, so a count reads the same alone.
        const auto written = [&](std::int64_t n) { return format_message("{0}", lang, {n}); };
        const std::string million = written(1234567), thousand = written(1234);
        if (million.size() < 9 || !million.starts_with('1') || !million.ends_with("567")) return;
        g.separator.assign(million, 1, (million.size() - 7) / 2);
        if (thousand == "1234") g.shortest = 5;
    });
    return groupings[i];
}

}  // namespace

// A separator goes before each digit that has a multiple of three digits after it. 1234567 has 7
// digits, so separators go before positions 1 and 4: "1,234,567". With shortest 5, 1234 stays
// "1234".
std::string format_count(std::uint64_t n, Language lang) {
    const std::string digits = std::to_string(n);
    const Grouping& g = grouping(lang);
    if (digits.size() < g.shortest) return digits;
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * g.separator.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += g.separator;
        out += digits[i];
    }
    return out;
}

// Reads current_language on each call, so after a change of language the next count is grouped the
// new way.
std::string format_count(std::uint64_t n) { return format_count(n, current_language()); }

namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Proleptic Gregorian date of a count of seconds since 1970-01-01, any sign.
Civil civil_from_seconds(std::int64_t t) {
    std::int64_t days = t / 86400;
    std::int64_t rem = t % 86400;
    // Division truncates toward zero, so a negative time needs its remainder moved into 0..86399.
    // t = −1 gives days −1 and rem 86399, which is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Days to civil date, counting in 400-year eras from 0000-03-01.
    days += 719468;
    // An era is 146097 days, the length of 400 Gregorian years. Subtracting 146096 first makes the
    // division round down for negative day counts, so day −1 falls in era −1.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, so February and its leap day end the year; mp 10 and 11 are January
    // and February of the next civil year. Trace: 86400 s gives doy 307, mp 10, day 2, month 1,
    // year 369 + 1600 + 1 = 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<unsigned>(rem / 3600), static_cast<unsigned>(rem % 3600 / 60),
            static_cast<unsigned>(rem % 60)};
}

}  // namespace

std::int64_t local_offset() {
    // Computed on the first call and kept by the function-local static, whose initialisation runs
    // once. tm_gmtoff is seconds east of UTC, and 0 is used when localtime_r fails.
    static const std::int64_t offset = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        return localtime_r(&now, &local) ? static_cast<std::int64_t>(local.tm_gmtoff) : std::int64_t{0};
    }();
    return offset;
}

std::string format_datetime(std::uint32_t unix_seconds, std::int64_t offset) {
    if (unix_seconds == 0) return {};
    // Example: 86400 with offset 0 gives "1970/01/02 00:00".
    const Civil c = civil_from_seconds(static_cast<std::int64_t>(unix_seconds) + offset);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld/%02u/%02u %02u:%02u", static_cast<long long>(c.year), c.month, c.day,
                  c.hour, c.minute);
    return buf;
}

std::string format_datetime(std::uint32_t unix_seconds) { return format_datetime(unix_seconds, local_offset()); }

std::string file_timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Negative seconds are clamped to 0 before the offset is added.
    const std::int64_t seconds = std::max<std::int64_t>(now.tv_sec, 0);
    const Civil c = civil_from_seconds(seconds + local_offset());
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld%02u%02u-%02u%02u%02u", static_cast<long long>(c.year), c.month, c.day,
                  c.hour, c.minute, c.second);
    return buf;
}

std::string format_int128(__int128 v) {
    const bool negative = v < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the most negative value, which
    // has no positive signed form. The 48 bytes hold its 39 digits and the sign, and the do-while
    // writes "0" for zero.
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    char digits[48];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u);
    if (negative) *--p = '-';
    return std::string(p, end);
}

std::string format_signed_size(std::int64_t bytes) {
    if (bytes == 0) return format_size(0);
    // 0 − unsigned(bytes) gives the magnitude even for INT64_MIN. Zero has already returned, so it
    // gets no sign.
    const std::uint64_t magnitude = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    return (bytes < 0 ? "−" : "+") + format_size(magnitude);
}
