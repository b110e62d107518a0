/*
 * Parses the I/O thread count from text made only of decimal digits.
 */
#include "scanner/scan_options.h"

std::optional<unsigned> parse_io_threads(std::string_view text) {
    // Three digits cap n at 999, so it cannot overflow.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > MAX_IO_THREADS) return std::nullopt;
    return n;
}
