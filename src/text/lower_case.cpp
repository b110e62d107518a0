#include "text/lower_case.h"

#include <unicode/ustring.h>

#include <vector>

#include "text/utf8.h"

std::string lower_case(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    const std::string valid = repair_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_len = 0;
    u_strFromUTF8(nullptr, 0, &utf16_len, valid.data(), static_cast<int32_t>(valid.size()), &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> utf16(static_cast<std::size_t>(utf16_len) + 1);
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), nullptr, valid.data(),
                  static_cast<int32_t>(valid.size()), &status);
    if (U_FAILURE(status)) return valid;

    // Lower-casing may lengthen the text (İ becomes i + combining dot).
    std::vector<UChar> lower(utf16.size() * 2 + 4);
    status = U_ZERO_ERROR;
    int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), utf16_len, "",
                                     &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(lower_len) + 1);
        status = U_ZERO_ERROR;
        lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), utf16_len, "", &status);
    }
    if (U_FAILURE(status)) return valid;

    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &status);
    std::string out(static_cast<std::size_t>(out_len), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), out_len, nullptr, lower.data(), lower_len, &status);
    return U_FAILURE(status) ? valid : out;
}
