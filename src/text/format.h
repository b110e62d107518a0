#pragma once

// How every view and tool writes sizes and counts, so the same figure reads the
// same everywhere. No locale is consulted.

#include <cstdint>
#include <string>

// Steps of 1024 with one decimal: "512 B", "1.5 KB", "931.5 GB", "2048.0 PB".
std::string format_size(std::uint64_t bytes);
// "," between groups of three digits: "1,234,567".
std::string format_count(std::uint64_t n);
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
