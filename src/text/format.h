#pragma once

// How every view and tool writes sizes and counts, so the same figure reads the
// same everywhere. Counts follow the language's digit grouping, and decimals
// its decimal mark ("1,5 KB" in German, where "2.020" is a count).

#include <cstdint>
#include <string>

#include "text/messages.h"

// Steps of 1024 with one decimal: "512 B", "1,023 B", "1.5 KB", "931.5 GB", "2048.0 PB",
// the decimal mark the current language's.
std::string format_size(std::uint64_t bytes);
// The language's decimal mark: "," in German, French, Spanish, Russian and
// Portuguese, "." in the others.
char decimal_mark(Language lang);
// `value` with exactly `decimals` decimals and the current language's mark:
// "3.14", "3,14".
std::string format_decimal(double value, int decimals);
// The digits in groups of three as the current language groups them, as
// ICU writes a count in a counted text (messages.h): "1,234,567" in English,
// "1.234.567" in German, "1 234 567" with a narrow no-break space in French.
std::string format_count(std::uint64_t n);
std::string format_count(std::uint64_t n, Language lang);
// A change in bytes with its sign: "+1.5 MB", "−200.0 KB" (a minus sign), "0 B".
std::string format_signed_size(std::int64_t bytes);
// Plain decimal, "-" when negative and no "+": "-200", "1048576".
std::string format_int128(__int128 v);

// Seconds added to Unix times to get local time: the offset in force when it
// was first asked for, kept for the life of the process (so every date of one
// run is shown alike, whatever its season).
std::int64_t local_offset();
// "2024/03/09 07:05" in local time; empty for 0 (no time known).
std::string format_datetime(std::uint32_t unix_seconds);
std::string format_datetime(std::uint32_t unix_seconds, std::int64_t offset);
// The local time now as "20240309-070512", for export and snapshot file names.
std::string file_timestamp();
