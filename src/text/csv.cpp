/*
 * Quotes one CSV field while copying unchanged bytes in bulk: kept marks the start of the pending
 * run, which is flushed only at a quote, an ill-formed sequence or the end.
 */
#include "text/csv.h"

#include "text/utf8.h"
#include "text/white_space.h"

namespace {

bool looks_like_formula(std::string_view text) {
    // A leading tab or carriage return counts on its own, before trimming would drop it.
    if (!text.empty() && (text[0] == '\t' || text[0] == '\r')) return true;
    const std::string_view rest = trim_white_space(text);
    return !rest.empty() && (rest[0] == '=' || rest[0] == '+' || rest[0] == '-' || rest[0] == '@');
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

void append_csv_field(std::string& out, std::string_view text) {
    out += '"';
    if (looks_like_formula(text)) out += '\'';
    // Runs of bytes that stay as they are go in whole: an export writes
    // millions of these.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (b == '"') {
            // Copies the run through the quote itself, then adds a second quote: a"b becomes a""b.
            out.append(text.substr(kept, at + 1 - kept));
            out += '"';
            kept = ++at;
        } else if (b < 0x80) {
            ++at;
        } else {
            const Utf8Char c = decode_utf8(text, at);
            if (!c.valid) {
                out.append(text.substr(kept, at - kept));
                out += REPLACEMENT;
                // The run resumes after the ill-formed bytes, so they are never copied.
                kept = at + c.len;
            }
            at += c.len;
        }
    }
    out.append(text.substr(kept));
    out += '"';
}

std::string csv_field(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    append_csv_field(out, text);
    return out;
}
