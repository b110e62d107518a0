/*
 * Escapes the four bytes that would break a line or field, one byte at a time; every other byte
 * passes unchanged.
 */
#include "text/tsv.h"

void append_tsv_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}
