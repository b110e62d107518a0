/*
 * Answers with ICU's Alphabetic property first, then the decimal-digit, letter-number and
 * other-number general categories.
 */
#include "text/char_class.h"

#include <unicode/uchar.h>

bool is_alphabetic_or_numeric(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
