#pragma once

// How a scan file's bytes are packed: told by the name when writing, by the
// first bytes when reading.

#include <cstdint>

enum class Compression : std::uint8_t { None, Gzip, Zstd };
