#pragma once

// How every view and tool writes sizes and counts, so the same figure reads the
// same everywhere. No locale is consulted.

#include <cstdint>
#include <string>

// Steps of 1024 with one decimal: "512 B", "1.5 KB", "931.5 GB", "2048.0 PB".
std::string format_size(std::uint64_t bytes);
// "," between groups of three digits: "1,234,567".
std::string format_count(std::uint64_t n);
