#include "text/white_space.h"

#include <unicode/uchar.h>

#include "text/utf8.h"

namespace {

bool is_space(const Utf8Char& c) { return c.valid && u_isUWhiteSpace(static_cast<UChar32>(c.code)); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_utf8(text, begin);
        if (!is_space(c)) break;
        begin += c.len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back to the lead byte of the last character (at most 4 bytes back);
        // a stray continuation byte is a character of its own.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const Utf8Char c = decode_utf8(text, start);
        if (start + c.len != end || !is_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}
