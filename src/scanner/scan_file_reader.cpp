#include "scanner/scan_file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "text/utf8.h"

namespace {

// Text is decoded this much at a time: big enough that the decoder and the
// read calls cost little, small enough to stay in the cache.
constexpr std::size_t TEXT_BLOCK = std::size_t{1} << 18;
// Metadata strings are shown, never needed whole: the rest is skipped.
constexpr std::size_t MAX_META_TEXT = 4096;
// Longer keys are none the reader knows; they are skipped like any unknown one.
constexpr std::size_t MAX_KEY = 32;
constexpr std::uint64_t MAX_NUMBER = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// How often the entry count is published: an atomic store per entry would
// cost more than the parse of a short one.
constexpr std::uint64_t PROGRESS_EVERY = 4096;

struct Parser {
    StreamIn* in = nullptr;
    JobProgress* progress = nullptr;
    std::unique_ptr<char[]> buf{new char[TEXT_BLOCK]};
    const char* p = nullptr;
    const char* end = nullptr;
    std::uint64_t base = 0;  // text offset of buf[0]
    bool at_eof = false;
    std::optional<ScanFileError> error;
    std::string skip_closers;
    std::string key;
};

std::uint64_t offset_of(const Parser& r) { return r.base + static_cast<std::uint64_t>(r.p - r.buf.get()); }

bool fail(Parser& r, std::string message) {
    if (!r.error) r.error = ScanFileError{std::move(message), offset_of(r), false};
    return false;
}

// The next block of text. False at the end of the text, and on an error
// (then `error` is set).
bool refill(Parser& r) {
    if (r.at_eof || r.error) return false;
    r.base += static_cast<std::uint64_t>(r.end - r.buf.get());
    r.p = r.end = r.buf.get();
    if (r.progress->cancel.load(std::memory_order_relaxed)) {
        r.error = ScanFileError{"cancelled", r.base, true};
        return false;
    }
    auto got = read_stream(*r.in, r.buf.get(), TEXT_BLOCK);
    r.progress->bytes.store(r.in->raw_offset, std::memory_order_relaxed);
    if (!got) {
        if (r.progress->cancel.load(std::memory_order_relaxed)) {
            r.error = ScanFileError{"cancelled", r.base, true};
        } else if (r.in->compression != Compression::None) {
            r.error = ScanFileError{got.error() + " in the compressed file", r.in->raw_offset, false};
        } else {
            r.error = ScanFileError{got.error(), r.base, false};
        }
        return false;
    }
    if (*got == 0) {
        r.at_eof = true;
        return false;
    }
    r.end = r.p + *got;
    return true;
}

// The next character past white space, not consumed; -1 at the end of the
// text or on an error.
int peek(Parser& r) {
    for (;;) {
        while (r.p < r.end) {
            const char c = *r.p;
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
            ++r.p;
        }
        if (!refill(r)) return -1;
    }
}

// The next character as it is (inside a token); -1 at the end or on an error.
int next_raw(Parser& r) {
    if (r.p == r.end && !refill(r)) return -1;
    return static_cast<unsigned char>(*r.p++);
}

std::string describe(int c) {
    if (c < 0) return "the end of the file";
    if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
    char text[24];
    std::snprintf(text, sizeof text, "byte 0x%02x", static_cast<unsigned>(c));
    return text;
}

// A failure at the character `c` just peeked: the end of the text, an error
// already set, or a character that does not belong there.
bool unexpected_char(Parser& r, int c, std::string_view expected) {
    if (r.error) return false;
    if (c < 0) return fail(r, "the file ends early, where " + std::string(expected) + " was due");
    return fail(r, "expected " + std::string(expected) + ", found " + describe(c));
}

// What follows a member of an object: another (','), its end ('}'), or a
// failure already reported.
enum class Member { More, Closed, Bad };
Member after_member(Parser& r, std::string_view expected) {
    const int c = peek(r);
    if (c == ',' || c == '}') {
        ++r.p;
        return c == ',' ? Member::More : Member::Closed;
    }
    unexpected_char(r, c, expected);
    return Member::Bad;
}

bool expect(Parser& r, char want, std::string_view what) {
    const int c = peek(r);
    if (c != static_cast<unsigned char>(want)) return unexpected_char(r, c, what);
    ++r.p;
    return true;
}

bool read_hex4(Parser& r, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = next_raw(r);
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else {
            if (c >= 0) --r.p;
            return unexpected_char(r, c, "four hex digits after \\u");
        }
        value = value << 4 | digit;
    }
    return true;
}

// Where a string's bytes go: nowhere (skipped), or into `out` up to `limit`
// bytes, past which the string is refused (`too_long` says why) or, without
// a reason, the rest is dropped and `cut` set.
struct StringSink {
    std::string* out = nullptr;
    std::size_t limit = 0;
    const char* too_long = nullptr;
    bool cut = false;
};

bool sink_append(Parser& r, StringSink& sink, const char* text, std::size_t n) {
    if (!sink.out || sink.cut) return true;
    if (sink.out->size() + n > sink.limit) {
        if (sink.too_long) return fail(r, sink.too_long);
        sink.out->append(text, sink.limit - sink.out->size());
        sink.cut = true;
        return true;
    }
    sink.out->append(text, n);
    return true;
}

// The rest of a string whose opening quote was consumed. Bytes other than
// escapes are kept as they are, so a name that is not UTF-8 (ncdu writes its
// bytes unchanged) comes back byte for byte.
bool read_string(Parser& r, StringSink sink) {
    if (sink.out) sink.out->clear();
    // A first half of a UTF-16 pair waits for its second: alone it names no
    // character and stands for U+FFFD, as a decoder would show it.
    std::uint32_t high = 0;
    const auto flush_high = [&]() -> bool {
        if (high == 0) return true;
        high = 0;
        return sink_append(r, sink, "\xEF\xBF\xBD", 3);
    };
    for (;;) {
        if (r.p == r.end && !refill(r)) return unexpected_char(r, -1, "the end of a string");
        const char* run = r.p;
        while (r.p < r.end) {
            const unsigned char c = static_cast<unsigned char>(*r.p);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++r.p;
        }
        if (r.p != run && !flush_high()) return false;
        if (!sink_append(r, sink, run, static_cast<std::size_t>(r.p - run))) return false;
        if (r.p == r.end) continue;
        const unsigned char c = static_cast<unsigned char>(*r.p);
        if (c == '"') {
            ++r.p;
            return flush_high();
        }
        if (c < 0x20) return fail(r, "a control character (" + describe(c) + ") inside a string");
        ++r.p;
        const int e = next_raw(r);
        char plain;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                std::uint32_t cp;
                if (!read_hex4(r, cp)) return false;
                if (cp >= 0xDC00 && cp < 0xE000 && high != 0) {
                    cp = 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00);
                    high = 0;
                } else {
                    if (!flush_high()) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        high = cp;
                        continue;
                    }
                    if (cp >= 0xDC00 && cp < 0xE000) cp = 0xFFFD;
                }
                std::string bytes;
                append_utf8(bytes, cp);
                if (!sink_append(r, sink, bytes.data(), bytes.size())) return false;
                continue;
            }
            default:
                if (e >= 0) --r.p;
                return unexpected_char(r, e, "an escape (\\\", \\\\, \\/, \\b, \\f, \\n, \\r, \\t or \\u)");
        }
        if (!flush_high() || !sink_append(r, sink, &plain, 1)) return false;
    }
}

struct Number {
    bool negative = false;
    bool whole = true;
    std::uint64_t value = 0;
};

// A number starting at the current character (a digit or '-'). Whole numbers
// beyond 2^63 - 1 are refused: no size, time or identity comes near, and
// clamping one would hide a broken or hostile file.
bool read_number(Parser& r, Number& n) {
    n = Number{};
    const std::uint64_t start = offset_of(r);
    int c = next_raw(r);
    if (c == '-') {
        n.negative = true;
        c = next_raw(r);
    }
    if (c < '0' || c > '9') {
        if (c >= 0) --r.p;
        return unexpected_char(r, c, "a digit");
    }
    const int first = c;
    for (;;) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n.value > (MAX_NUMBER - d) / 10) {
            r.error = ScanFileError{"a number beyond 2^63 - 1", start, false};
            return false;
        }
        n.value = n.value * 10 + d;
        c = next_raw(r);
        if (c < '0' || c > '9') break;
        if (first == '0') {
            --r.p;
            return fail(r, "a number with a leading zero");
        }
    }
    if (c == '.') {
        n.whole = false;
        c = next_raw(r);
        if (c < '0' || c > '9') {
            if (c >= 0) --r.p;
            return unexpected_char(r, c, "a digit after the decimal point");
        }
        while (c >= '0' && c <= '9') c = next_raw(r);
    }
    if (c == 'e' || c == 'E') {
        n.whole = false;
        c = next_raw(r);
        if (c == '+' || c == '-') c = next_raw(r);
        if (c < '0' || c > '9') {
            if (c >= 0) --r.p;
            return unexpected_char(r, c, "a digit in the exponent");
        }
        while (c >= '0' && c <= '9') c = next_raw(r);
    }
    if (c >= 0) --r.p;
    return !r.error;
}

bool read_literal(Parser& r, std::string_view word) {
    for (const char want : word) {
        const int c = next_raw(r);
        if (c != static_cast<unsigned char>(want)) {
            if (c >= 0) --r.p;
            return unexpected_char(r, c, "a value (true, false, null, a number, a string, an array or an object)");
        }
    }
    return true;
}

bool skip_scalar(Parser& r, int c) {
    if (c == '"') {
        ++r.p;
        return read_string(r, {});
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        return read_number(r, n);
    }
    if (c == 't') return read_literal(r, "true");
    if (c == 'f') return read_literal(r, "false");
    if (c == 'n') return read_literal(r, "null");
    return unexpected_char(r, c, "a value");
}

bool depth_exceeded(Parser& r) {
    return fail(r, "nesting deeper than " + std::to_string(SCAN_FILE_MAX_DEPTH) + " levels");
}

// A key and its colon, the opening quote not yet consumed; into r.key (cut
// at MAX_KEY bytes, which no known key reaches) or skipped.
bool read_key(Parser& r, bool keep) {
    if (!expect(r, '"', "a key (a string)")) return false;
    if (!read_string(r, keep ? StringSink{&r.key, MAX_KEY + 1, nullptr, false} : StringSink{})) return false;
    return expect(r, ':', "':' after a key");
}

// Any value, nested as deep as the limit allows, without keeping anything.
// `depth` is the nesting around it.
bool skip_value(Parser& r, std::size_t depth) {
    std::string& closers = r.skip_closers;
    closers.clear();
    for (;;) {
        const int c = peek(r);
        if (c == '{' || c == '[') {
            if (depth + closers.size() + 1 > SCAN_FILE_MAX_DEPTH) return depth_exceeded(r);
            ++r.p;
            closers.push_back(c == '{' ? '}' : ']');
            if (peek(r) == closers.back()) {
                ++r.p;
                closers.pop_back();
            } else {
                if (r.error) return false;
                if (closers.back() == '}' && !read_key(r, false)) return false;
                continue;
            }
        } else if (!skip_scalar(r, c)) {
            return false;
        }
        // After a value: the next one of the same list, or its end.
        for (;;) {
            if (closers.empty()) return true;
            const int d = peek(r);
            if (d == ',') {
                ++r.p;
                if (closers.back() == '}' && !read_key(r, false)) return false;
                break;
            }
            if (d == closers.back()) {
                ++r.p;
                closers.pop_back();
                continue;
            }
            return unexpected_char(r, d, closers.back() == '}' ? "',' or '}'" : "',' or ']'");
        }
    }
}

// What an info object says; fields left out keep these defaults.
struct Info {
    std::string name;
    bool has_name = false;
    std::uint64_t asize = 0, dsize = 0, dev = 0, ino = 0, nlink = 0, mtime = 0, mode = 0;
    bool has_dev = false, has_ino = false, has_mode = false;
    bool hlnkc = false, read_error = false, excluded = false, other_mount = false, notreg = false;
};

// "\"key\" tail", built in one buffer.
std::string field_message(std::string_view key, std::string_view tail) {
    std::string text;
    text.reserve(key.size() + tail.size() + 3);
    text += '"';
    text += key;
    text += "\" ";
    text += tail;
    return text;
}

bool read_bool(Parser& r, std::string_view key, bool& value) {
    const int c = peek(r);
    if (c == 't' && read_literal(r, "true")) value = true;
    else if (c == 'f' && read_literal(r, "false")) value = false;
    else if (!r.error) return fail(r, field_message(key, "must be true or false"));
    return !r.error;
}

enum class Sign : std::uint8_t { Refuse, AsZero };

bool read_count(Parser& r, std::string_view key, std::uint64_t& value, Sign sign = Sign::Refuse) {
    const int c = peek(r);
    if (c != '-' && (c < '0' || c > '9')) {
        if (r.error) return false;
        return fail(r, field_message(key, "must be a number"));
    }
    const std::uint64_t start = offset_of(r);
    Number n;
    if (!read_number(r, n)) return false;
    if (!n.whole || (n.negative && sign == Sign::Refuse && n.value != 0)) {
        r.error = ScanFileError{field_message(key, "must be a whole number of at least 0"), start, false};
        return false;
    }
    value = n.negative ? 0 : n.value;
    return true;
}

// The rest of an info object whose '{' was consumed.
bool read_info(Parser& r, Info& info, std::size_t depth) {
    info.has_name = false;
    info.asize = info.dsize = info.ino = info.nlink = info.mtime = info.mode = 0;
    info.has_dev = info.has_ino = info.has_mode = false;
    info.hlnkc = info.read_error = info.excluded = info.other_mount = info.notreg = false;
    if (peek(r) == '}') {
        ++r.p;
        return fail(r, "an entry without a name");
    }
    for (;;) {
        if (!read_key(r, true)) return false;
        const std::string_view key = r.key;
        bool ok = true;
        if (key == "name") {
            if (peek(r) != '"') return r.error ? false : fail(r, "\"name\" must be a string");
            ++r.p;
            ok = read_string(r, {&info.name, SCAN_FILE_MAX_NAME,
                                 "a name longer than 65,535 bytes", false});
            info.has_name = true;
        } else if (key == "asize") {
            ok = read_count(r, key, info.asize);
        } else if (key == "dsize") {
            ok = read_count(r, key, info.dsize);
        } else if (key == "dev") {
            ok = read_count(r, key, info.dev);
            info.has_dev = true;
        } else if (key == "ino") {
            ok = read_count(r, key, info.ino);
            info.has_ino = true;
        } else if (key == "nlink") {
            ok = read_count(r, key, info.nlink);
        } else if (key == "mtime") {
            // A time before 1970 is kept as "none", as the tree stores it.
            ok = read_count(r, key, info.mtime, Sign::AsZero);
        } else if (key == "mode") {
            ok = read_count(r, key, info.mode);
            info.has_mode = true;
        } else if (key == "hlnkc") {
            ok = read_bool(r, key, info.hlnkc);
        } else if (key == "notreg") {
            ok = read_bool(r, key, info.notreg);
        } else if (key == "read_error") {
            ok = read_bool(r, key, info.read_error);
        } else if (key == "excluded") {
            // A reason: "pattern", "otherfs" (gdu: "othfs"), "kernfs", "frmlnk"...
            const int c = peek(r);
            if (c == '"') {
                ++r.p;
                std::string reason;
                ok = read_string(r, {&reason, 16, nullptr, false});
                info.excluded = true;
                info.other_mount = reason == "otherfs" || reason == "othfs" || reason == "kernfs";
            } else {
                ok = read_bool(r, key, info.excluded);
            }
        } else {
            // "uid", "gid" and whatever later writers add.
            ok = skip_value(r, depth);
        }
        if (!ok) return false;
        const Member next = after_member(r, "',' or '}' in an info object");
        if (next == Member::Bad) return false;
        if (next == Member::More) continue;
        break;
    }
    if (!info.has_name) return fail(r, "an entry without a name");
    return true;
}

// A further name must be a single name; what is refused here could make a
// path step outside its folder.
bool check_name(Parser& r, const Info& info, bool root) {
    const std::string_view n = info.name;
    if (n.empty()) return fail(r, "an empty name");
    if (n.find('\0') != std::string_view::npos) return fail(r, "a name holding a NUL character");
    if (!root && (n.find('/') != std::string_view::npos || n == "." || n == ".."))
        return fail(r, "a name that is not one file name (\"/\", \".\" or \"..\")");
    return true;
}

bool read_metadata(Parser& r, ScanFileInfo& meta) {
    if (!expect(r, '{', "the metadata object")) return false;
    if (peek(r) == '}') {
        ++r.p;
        return true;
    }
    for (;;) {
        if (!read_key(r, true)) return false;
        bool ok;
        if (r.key == "progname" && peek(r) == '"') {
            ++r.p;
            ok = read_string(r, {&meta.progname, MAX_META_TEXT, nullptr, false});
        } else if (r.key == "progver" && peek(r) == '"') {
            ++r.p;
            ok = read_string(r, {&meta.progver, MAX_META_TEXT, nullptr, false});
        } else if (r.key == "timestamp" && (peek(r) == '-' || (peek(r) >= '0' && peek(r) <= '9'))) {
            ok = read_count(r, "timestamp", meta.timestamp, Sign::AsZero);
        } else {
            ok = skip_value(r, 2);
        }
        if (!ok) return false;
        const Member next = after_member(r, "',' or '}' in the metadata");
        if (next == Member::Bad) return false;
        if (next == Member::More) continue;
        return true;
    }
}

bool read_version(Parser& r, std::uint64_t& value, const char* what) {
    const int c = peek(r);
    if (c < '0' || c > '9') {
        if (r.error) return false;
        return fail(r, std::string("expected the ") + what + " version number, found " + describe(c));
    }
    Number n;
    if (!read_number(r, n)) return false;
    if (!n.whole) return fail(r, std::string("the ") + what + " version is not a whole number");
    value = n.value;
    return true;
}

struct OpenFolder {
    NodeId node;
    std::uint64_t dev;
};

struct LinkName {
    std::uint64_t dev;
    std::uint64_t ino;
    NodeId node;
};

std::uint32_t clamp_time(std::uint64_t t) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(t, std::numeric_limits<std::uint32_t>::max()));
}

std::uint8_t flags_of(const Info& info, bool folder) {
    std::uint8_t f = 0;
    // An excluded folder is listed as an object, like a file; its mode (with
    // the extended fields) still tells it is a folder.
    if (folder || (info.has_mode && S_ISDIR(static_cast<mode_t>(info.mode)))) f |= NODE_DIR;
    if (info.read_error) f |= NODE_UNREADABLE;
    if (info.excluded) f |= NODE_EXCLUDED;
    if (info.other_mount) f |= NODE_OTHER_MOUNT;
    return f;
}

// Which names of one file count its space. gdu marks only the names it met
// after the first (and leaves the identity off that first one), so each
// marked name is a further one. ncdu marks every name: as the walk does, the
// byte-wise smallest path keeps the space.
void resolve_links(FileTree& tree, std::vector<LinkName>& links, bool marks_repeats_only) {
    tree.linked_names.reserve(links.size());
    for (const LinkName& l : links) tree.linked_names.push_back({l.node, l.dev, l.ino});
    if (marks_repeats_only) {
        for (const LinkName& l : links) tree.flags[l.node] |= NODE_HARDLINK;
        return;
    }
    std::sort(links.begin(), links.end(),
              [](const LinkName& a, const LinkName& b) { return std::tie(a.dev, a.ino, a.node) < std::tie(b.dev, b.ino, b.node); });
    std::vector<std::string> paths;
    for (std::size_t first = 0; first < links.size();) {
        std::size_t last = first + 1;
        while (last < links.size() && links[last].dev == links[first].dev && links[last].ino == links[first].ino) ++last;
        if (last - first > 1) {
            paths.clear();
            for (std::size_t i = first; i < last; ++i) paths.push_back(tree.path_of(links[i].node));
            const std::size_t keep = first + static_cast<std::size_t>(std::min_element(paths.begin(), paths.end()) - paths.begin());
            for (std::size_t i = first; i < last; ++i)
                if (i != keep) tree.flags[links[i].node] |= NODE_HARDLINK;
        }
        first = last;
    }
}

bool parse(Parser& r, ScanFileTree& out) {
    FileTree& tree = out.tree;
    ScanFileInfo& meta = out.info;
    if (!expect(r, '[', "'[' opening the file")) return false;
    peek(r);
    const std::uint64_t major_at = offset_of(r);
    if (!read_version(r, meta.major, "major")) return false;
    if (meta.major != 1) {
        r.error = ScanFileError{"format version " + std::to_string(meta.major) + " is not read (only version 1 is)",
                                major_at, false};
        return false;
    }
    if (!expect(r, ',', "','")) return false;
    if (!read_version(r, meta.minor, "minor")) return false;
    if (!expect(r, ',', "','")) return false;
    if (!read_metadata(r, meta)) return false;
    if (!expect(r, ',', "','")) return false;
    if (!expect(r, '[', "'[' opening the scanned folder")) return false;

    std::vector<OpenFolder> open;
    std::vector<LinkName> links;
    Info info;
    std::uint64_t entries = 0;
    // Folders' totals are sums of what the file claims: each number is
    // bounded, and so must be their sum, or a folder's total would wrap.
    constexpr std::uint64_t MAX_TOTAL = std::numeric_limits<std::int64_t>::max();
    std::uint64_t total_asize = 0, total_dsize = 0;
    const auto add = [&](bool folder) -> bool {
        const bool root = open.empty();
        if (++entries % PROGRESS_EVERY == 0) r.progress->done.store(entries, std::memory_order_relaxed);
        // The walk never lists symbolic links, and most entries that are not
        // regular files are links: without a mode to tell, they are left out.
        if (!folder && !root && info.notreg && (!info.has_mode || S_ISLNK(static_cast<mode_t>(info.mode))))
            return check_name(r, info, false);
        if (!check_name(r, info, root)) return false;
        const std::uint64_t dev = info.has_dev ? info.dev : root ? 0 : open.back().dev;
        const std::uint8_t flags = flags_of(info, folder);
        // A folder's apparent size is what it holds; its "dsize" is its own
        // blocks, space on disk as a walk counts it. A left-out entry has
        // no size of its own.
        const std::uint64_t asize = folder || info.excluded ? 0 : info.asize;
        const std::uint64_t dsize = info.excluded ? 0 : info.dsize;
        if (asize > MAX_TOTAL - total_asize || dsize > MAX_TOTAL - total_dsize)
            return fail(r, "sizes that add up to more than 2^63 - 1 bytes");
        total_asize += asize;
        total_dsize += dsize;
        const NodeId id = tree.push_node(root ? NO_NODE : open.back().node, info.name, asize, dsize,
                                         clamp_time(info.mtime), flags);
        if (id == NO_NODE) return fail(r, "more entries or name bytes than one tree can hold");
        if (!folder && info.has_ino && (info.hlnkc || info.nlink > 1)) links.push_back({dev, info.ino, id});
        if (folder) open.push_back({id, dev});
        if (root) meta.root_name = info.name;
        return true;
    };
    // A folder's list, its '[' consumed: its info object comes first.
    const auto open_folder = [&]() -> bool {
        // The file's own array holds the root: two levels before any folder.
        if (open.size() + 2 > SCAN_FILE_MAX_DEPTH) return depth_exceeded(r);
        if (!expect(r, '{', "a folder's info object first in its list")) return false;
        return read_info(r, info, open.size() + 3) && add(true);
    };
    if (!open_folder()) return false;
    while (!open.empty()) {
        int c = peek(r);
        if (c == ']') {
            ++r.p;
            open.pop_back();
            continue;
        }
        if (c != ',') return unexpected_char(r, c, "',' or ']' in a folder's list");
        ++r.p;
        c = peek(r);
        if (c == '{') {
            ++r.p;
            if (!read_info(r, info, open.size() + 2) || !add(false)) return false;
        } else if (c == '[') {
            ++r.p;
            if (!open_folder()) return false;
        } else {
            return unexpected_char(r, c, "an entry: an object (a file) or an array (a folder)");
        }
    }
    // Later minor versions may add elements after the folder.
    for (;;) {
        const int c = peek(r);
        if (c == ']') {
            ++r.p;
            break;
        }
        if (c != ',') return unexpected_char(r, c, "',' or ']' closing the file");
        ++r.p;
        if (!skip_value(r, 1)) return false;
    }
    if (const int c = peek(r); c >= 0) return fail(r, "more data after the end of the scan: " + describe(c));
    if (r.error) return false;

    r.progress->done.store(entries, std::memory_order_relaxed);
    resolve_links(tree, links, meta.progname == "gdu");
    return true;
}

}  // namespace

std::expected<ScanFileTree, ScanFileError> read_scan_stream(StreamIn& in, JobProgress& progress) {
    Parser r;
    r.in = &in;
    r.progress = &progress;
    r.p = r.end = r.buf.get();
    ScanFileTree out;
    out.info.compression = in.compression;
    if (!parse(r, out)) {
        if (!r.error) r.error = ScanFileError{"the scan could not be read", offset_of(r), false};
        return std::unexpected(std::move(*r.error));
    }
    return out;
}

std::expected<ScanFileTree, ScanFileError> read_scan_file(const std::string& path, JobProgress& progress) {
    auto in = open_stream_in(path, &progress.cancel);
    if (!in) return std::unexpected(ScanFileError{std::move(in.error()), 0, false});
    return read_scan_stream(*in, progress);
}
