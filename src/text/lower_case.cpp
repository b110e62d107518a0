#include "text/lower_case.h"

#include <unicode/ustring.h>

#include <vector>

#include "text/utf8.h"

namespace {

// Lower-cases valid UTF-8 through ICU, using stack buffers for names of
// ordinary length. Returns false when ICU refuses.
bool append_icu_lower(std::string& out, std::string_view valid) {
    constexpr int32_t STACK = 512;
    UChar small16[STACK], small_lower[STACK];
    std::vector<UChar> big16, big_lower;
    UChar* in16 = small16;
    UErrorCode status = U_ZERO_ERROR;
    int32_t len16 = 0;
    u_strFromUTF8(in16, STACK, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        big16.resize(static_cast<std::size_t>(len16));
        in16 = big16.data();
        status = U_ZERO_ERROR;
        u_strFromUTF8(in16, len16, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
    }
    if (U_FAILURE(status)) return false;

    // Lower-casing may lengthen the text (İ becomes i + combining dot).
    UChar* lower = small_lower;
    int32_t capacity = STACK;
    status = U_ZERO_ERROR;
    int32_t lower_len = u_strToLower(lower, capacity, in16, len16, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        big_lower.resize(static_cast<std::size_t>(lower_len));
        lower = big_lower.data();
        capacity = lower_len;
        status = U_ZERO_ERROR;
        lower_len = u_strToLower(lower, capacity, in16, len16, "", &status);
    }
    if (U_FAILURE(status)) return false;

    // At most three UTF-8 bytes per UTF-16 unit.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(lower_len) * 3);
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data() + start, lower_len * 3, &written, lower, lower_len, &status);
    if (U_FAILURE(status)) {
        out.resize(start);
        return false;
    }
    out.resize(start + static_cast<std::size_t>(written));
    return true;
}

}  // namespace

void append_lower_case(std::string& out, std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        const std::size_t start = out.size();
        out.append(text);
        for (std::size_t i = start; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        return;
    }
    if (is_valid_utf8(text)) {
        if (!append_icu_lower(out, text)) out.append(text);
        return;
    }
    const std::string valid = repair_utf8(text);
    if (!append_icu_lower(out, valid)) out.append(valid);
}

std::string lower_case(std::string_view text) {
    std::string out;
    append_lower_case(out, text);
    return out;
}
