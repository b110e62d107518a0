#pragma once

// Unicode character properties the program's own rules need (ICU).

// Unicode Alphabetic, or a numeric category (decimal digit, letter number,
// other number).
bool is_alphabetic_or_numeric(char32_t c);
