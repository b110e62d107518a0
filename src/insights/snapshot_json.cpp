/*
 * Turns a Snapshot into compact JSON and back, and reads just the header of a snapshot file.
 * emit_snapshot writes into any sink with append(), escaping key bytes that are not UTF-8 so
 * unescape_key restores them. parse_snapshot first tries CanonicalReader on the exact form
 * emit_snapshot writes; on any departure it runs the text through the library's SAX parser into
 * SnapshotReader, with TrackedChars recording how far the parser got so an error carries a line
 * and column. Both paths end in the same checks of version, root, keys and total size.
 * parse_snapshot_header uses its own SAX handler that stops the parse once version, root and time
 * are seen.
 */
#include "insights/snapshot_json.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace {

// The value types the parser's events carry, for the readers below.
using number_integer_t = nlohmann::json::number_integer_t;
using number_unsigned_t = nlohmann::json::number_unsigned_t;
using number_float_t = nlohmann::json::number_float_t;
using string_t = nlohmann::json::string_t;
using binary_t = nlohmann::json::binary_t;

// Every version, root and key check in parse_snapshot fails with this one message; the size sum
// has its own.
constexpr const char* INVALID_SNAPSHOT = "Unsupported or invalid snapshot";
constexpr const char* TOO_LARGE = "Snapshot sizes add up to more than 2^63 - 1 bytes";

// The value of one hex digit of either case, or -1 for anything else, which callers take as a
// miss.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names are bytes, and two names that differ only in bytes that are not UTF-8
// must stay two keys. No name can hold U+0000, so it marks an escape in a
// key: U+0000 and two hex digits stand for one byte. Only bytes outside valid
// UTF-8 are escaped (and a NUL itself, which only a file written elsewhere can
// bring in), so a key of valid UTF-8 is written exactly as it always was.
void unescape_key(std::string& key) {
    // Works in place: w, the write index, never passes r, since each three-byte escape shrinks to
    // one byte. For "a", NUL, "f", "f", "b" the result is "a", byte 0xff, "b". A NUL not followed
    // by two hex digits, or too near the end, is copied as it stands.
    std::size_t w = key.find('\0');
    if (w == std::string::npos) return;
    for (std::size_t r = w; r < key.size();) {
        const int hi = r + 2 < key.size() && key[r] == '\0' ? hex_digit(key[r + 1]) : -1;
        const int lo = hi >= 0 ? hex_digit(key[r + 2]) : -1;
        if (lo >= 0) {
            key[w++] = static_cast<char>(hi * 16 + lo);
            r += 3;
        } else {
            key[w++] = key[r++];
        }
    }
    key.resize(w);
}

// A JSON string. With `name_bytes`, `s` is a key's name bytes: what is not
// UTF-8, and NUL, is escaped as unescape_key reads it back.
template <class Out>
void put_string(Out& out, std::string_view s, bool name_bytes = false) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.append("\"");
    // plain is where the run of bytes not yet copied starts: bytes that need no escape are
    // appended in runs, not one at a time.
    std::size_t plain = 0;
    const auto put_byte_escape = [&](unsigned char b) {
        const char u[] = {'\\', 'u', '0', '0', '0', '0', HEX[b >> 4], HEX[b & 15]};
        out.append(std::string_view(u, sizeof u));
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Outside name bytes, bytes from 0x80 up stay in the plain run untouched, whether or
            // not they form UTF-8.
            if (!name_bytes) continue;
            const Utf8Char ch = decode_utf8(s, i);
            if (!ch.valid) {
                out.append(s.substr(plain, i - plain));
                // Each byte decode_utf8 counts in the bad sequence is escaped on its own; a valid
                // sequence stays in the run, and i skips to its last byte.
                for (std::size_t k = 0; k < ch.len; ++k) put_byte_escape(static_cast<unsigned char>(s[i + k]));
                plain = i + ch.len;
            }
            i += ch.len - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(plain, i - plain));
        if (c == 0 && name_bytes) {
            put_byte_escape(0);
            plain = i + 1;
            continue;
        }
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
                out.append(std::string_view(u, sizeof u));
            }
        }
        plain = i + 1;
    }
    out.append(s.substr(plain));
    out.append("\"");
}

template <class Out>
void put_number(Out& out, std::uint64_t n) {
    // 24 bytes hold the 20 digits of the largest uint64_t; digits are written from the end
    // backwards, and the do-while writes "0" for zero.
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    out.append(std::string_view(p, static_cast<std::size_t>(end - p)));
}

template <class Out>
void emit_snapshot(const Snapshot& s, Out& out) {
    out.append("{\"version\":");
    put_number(out, s.version);
    out.append(",\"root\":");
    put_string(out, s.root);
    out.append(",\"captured_at\":");
    put_number(out, s.captured_at);
    out.append(",\"files\":{");
    bool first = true;
    // Files are written in the order held, so the output's keys are sorted only if s.files is.
    for (const SnapshotEntry& e : s.files) {
        const SnapshotItem& item = e.item;
        if (!first) out.append(",");
        first = false;
        put_string(out, s.key(e), true);
        out.append(":{\"size\":");
        put_number(out, item.size);
        out.append(",\"modified\":");
        put_number(out, item.modified);
        out.append("}");
    }
    out.append("}");
    if (!s.unknown.empty()) {
        out.append(",\"unknown\":[");
        for (std::size_t i = 0; i < s.unknown.size(); ++i) {
            if (i) out.append(",");
            put_string(out, s.unknown[i], true);
        }
        out.append("]");
    }
    out.append("}");
}

// A sink with the same append call emit_snapshot makes on a BufferedWriter, so the same writer can
// fill a string.
struct StringOut {
    std::string text;
    void append(std::string_view s) { text.append(s); }
};

// Builds a Snapshot straight from the parser's events, so a file of a million
// entries never becomes a document tree in memory. Accepts the object and the
// array form at the top and for each item; ignores members it does not know.
class SnapshotReader {
public:
    // snapshot fills as values arrive; error is set by every handler that returns false, and
    // returning false stops the parser.
    Snapshot snapshot;
    std::string error;

    // Checks, in this order, an error from the parse, then the four required members (have_ is
    // version, root, captured_at, files), then sorts, so a key given twice keeps its later entry.
    std::expected<Snapshot, std::string> finish() {
        if (!error.empty()) return std::unexpected(error);
        static constexpr const char* NAMES[] = {"version", "root", "captured_at", "files"};
        for (int i = 0; i < 4; ++i)
            if (!have_[i]) return std::unexpected(std::string("snapshot has no \"") + NAMES[i] + "\"");
        sort_snapshot_files(snapshot);
        sort_unknown(snapshot);
        return std::move(snapshot);
    }

    bool null() { return scalar("null"); }
    bool boolean(bool) { return scalar("boolean"); }
    // A non-negative signed integer is handled exactly as an unsigned one; a negative one is an
    // error unless its value is being ignored.
    bool number_integer(number_integer_t v) {
        return v >= 0 ? number_unsigned(static_cast<number_unsigned_t>(v)) : scalar("negative number");
    }
    bool number_float(number_float_t, const string_t&) { return scalar("non-integer number"); }
    bool binary(binary_t&) { return scalar("binary"); }
    bool number_unsigned(number_unsigned_t v) {
        if (skip_) return true;
        // captured_at and size take any 64-bit value; version and modified must fit 32 bits.
        switch (slot()) {
            case Slot::Version: return store_u32(v, snapshot.version, 0, "version");
            case Slot::Captured:
                snapshot.captured_at = v;
                have_[2] = true;
                return advance();
            case Slot::Size:
                item_.size = v;
                item_have_[0] = true;
                return advance();
            case Slot::Modified: return store_u32(v, item_.modified, -1, "modified");
            case Slot::Ignore: return advance();
            default: return type_error("number");
        }
    }
    bool string(string_t& s) {
        if (skip_) return true;
        switch (slot()) {
            case Slot::Root:
                snapshot.root = std::move(s);
                have_[1] = true;
                return advance();
            case Slot::UnknownPath:
                // Unknown paths are unescaped and checked here; file keys wait for the end of
                // their item, and the root is never unescaped.
                unescape_key(s);
                if (!is_valid_snapshot_key(s)) {
                    error = "type error: an \"unknown\" path must be a relative path";
                    return false;
                }
                snapshot.unknown.push_back(std::move(s));
                return advance();
            case Slot::Ignore: return advance();
            default: return type_error("string");
        }
    }
    bool start_object(std::size_t) { return start(false); }
    bool start_array(std::size_t) { return start(true); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool key(string_t& k) {
        if (skip_) return true;
        // Inside files a key is the file's path, kept until its item closes; any other key names
        // the member whose value comes next.
        if (level_ == Level::Files) item_key_ = std::move(k);
        else member_ = std::move(k);
        return true;
    }
    // The parser's own message names the library; ours says where, in the
    // reader's words. `position` counts the characters read, the one that
    // failed included, or the end of the text.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // position counts characters with the failing one included, so one less is that
        // character's byte index.
        error_at = position == 0 ? 0 : position - 1;
        error = "not valid JSON";
        return false;
    }

    // Where the error was found, in bytes, when the parser said.
    std::optional<std::size_t> error_at;

private:
    enum class Level { Document, Top, Files, Item, Unknown };
    enum class Slot { Version, Root, Captured, Files, Size, Modified, Ignore, Item, TopValue, Unknown, UnknownPath };

    // Where the next value of the current container goes.
    Slot slot() const {
        // Array forms go by position: the top as [version, root, captured_at, files], with unknown
        // reachable only by name, and an item as [size, modified]; anything further is ignored.
        switch (level_) {
            case Level::Document: return Slot::TopValue;
            case Level::Files: return Slot::Item;
            case Level::Unknown: return Slot::UnknownPath;
            case Level::Top:
                if (array_) {
                    static constexpr Slot BY_INDEX[] = {Slot::Version, Slot::Root, Slot::Captured, Slot::Files};
                    return index_ < 4 ? BY_INDEX[index_] : Slot::Ignore;
                }
                if (member_ == "version") return Slot::Version;
                if (member_ == "root") return Slot::Root;
                if (member_ == "captured_at") return Slot::Captured;
                if (member_ == "files") return Slot::Files;
                if (member_ == "unknown") return Slot::Unknown;
                return Slot::Ignore;
            case Level::Item:
                if (array_) return index_ == 0 ? Slot::Size : index_ == 1 ? Slot::Modified : Slot::Ignore;
                if (member_ == "size") return Slot::Size;
                if (member_ == "modified") return Slot::Modified;
                return Slot::Ignore;
        }
        return Slot::Ignore;
    }

    const char* slot_name() const {
        switch (slot()) {
            case Slot::Version: return "\"version\" must be a number";
            case Slot::Root: return "\"root\" must be a string";
            case Slot::Captured: return "\"captured_at\" must be a number";
            case Slot::Files: return "\"files\" must be an object";
            case Slot::Size: return "\"size\" must be a number";
            case Slot::Modified: return "\"modified\" must be a number";
            case Slot::Item: return "a file entry must be an object or an array";
            case Slot::Unknown: return "\"unknown\" must be an array";
            case Slot::UnknownPath: return "an \"unknown\" path must be a string";
            // Covers TopValue: a scalar at the top of the document.
            default: return "a snapshot must be an object or an array";
        }
    }

    bool type_error(const char* got) {
        error = std::string("type error: ") + slot_name() + ", not " + got;
        return false;
    }

    bool scalar(const char* what) {
        if (skip_) return true;
        return slot() == Slot::Ignore ? advance() : type_error(what);
    }

    // top_index is the have_ slot to set, or -1 for the item's modified flag; a value above
    // UINT32_MAX is an error, never cut down.
    bool store_u32(std::uint64_t v, std::uint32_t& out, int top_index, const char* name) {
        if (v > UINT32_MAX) {
            error = std::string("type error: \"") + name + "\" is out of range";
            return false;
        }
        out = static_cast<std::uint32_t>(v);
        if (top_index >= 0) have_[top_index] = true;
        else item_have_[1] = true;
        return advance();
    }

    // One value of the current container is complete.
    bool advance() {
        // index_ counts finished values in the current container, which is how the array forms
        // know which slot comes next.
        ++index_;
        return true;
    }

    // The parent's state, saved on entering a container and restored on leaving it.
    struct Frame {
        Level level;
        bool array;
        std::size_t index;
        std::string member;
    };

    bool start(bool is_array) {
        // Inside an ignored value only nesting is counted; an ignored container starts that count
        // at one.
        if (skip_) {
            ++skip_;
            return true;
        }
        const Slot s = slot();
        Level next;
        switch (s) {
            case Slot::Ignore:
                skip_ = 1;
                return true;
            case Slot::TopValue: next = Level::Top; break;
            case Slot::Files:
                if (is_array) return type_error("an array");
                have_[3] = true;
                // Clearing here means a second "files" member replaces the first rather than
                // adding to it; "unknown" below does the same.
                snapshot.files.clear();
                snapshot.key_pool.clear();
                next = Level::Files;
                break;
            case Slot::Unknown:
                if (!is_array) return type_error("an object");
                snapshot.unknown.clear();
                next = Level::Unknown;
                break;
            case Slot::Item:
                item_ = {};
                item_have_[0] = item_have_[1] = false;
                next = Level::Item;
                break;
            default: return type_error(is_array ? "an array" : "an object");
        }
        // member_ is moved into the frame and comes back in end(), so a container's own keys never
        // overwrite the parent's member name.
        stack_.push_back({level_, array_, index_, std::move(member_)});
        level_ = next;
        array_ = is_array;
        index_ = 0;
        member_.clear();
        return true;
    }

    bool end() {
        if (skip_) {
            // When the ignored container closes, it counts as one finished value of its parent.
            if (--skip_ == 0) advance();
            return true;
        }
        if (level_ == Level::Item) {
            if (!item_have_[0] || !item_have_[1]) {
                // Quoted as JSON: a key may hold a NUL, which would cut the message short.
                StringOut quoted;
                put_string(quoted, item_key_);
                error = "file entry " + quoted.text + " has no " + (item_have_[0] ? "\"modified\"" : "\"size\"");
                return false;
            }
            // The key is unescaped only once the item is complete, after any error message above
            // has quoted it in its escaped form.
            unescape_key(item_key_);
            snapshot.add(item_key_, item_);
        }
        // Each end() pops the frame its matching start() pushed, and advancing the restored index
        // counts the container as one value of its parent.
        const Frame f = std::move(stack_.back());
        stack_.pop_back();
        level_ = f.level;
        array_ = f.array;
        index_ = f.index;
        member_ = f.member;
        return advance();
    }

    Level level_ = Level::Document;
    bool array_ = false;
    std::size_t index_ = 0;
    std::string member_;
    std::string item_key_;
    SnapshotItem item_;
    // Which of version, root, captured_at and files were seen, by that index; item_have_ is size
    // then modified.
    bool have_[4] = {};
    bool item_have_[2] = {};
    int skip_ = 0;  // depth inside a value being ignored
    std::vector<Frame> stack_;
};

// The parser's way through the text: it remembers how far it read, so that
// an error the reader finds in a value (not the parser) can say where.
class TrackedChars {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Every copy shares furthest_, so copies the parser makes of the iterator still move the one
    // mark parse_snapshot reads; it points one past the last character read.
    TrackedChars(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    TrackedChars& operator++() {
        *furthest_ = ++at_;
        return *this;
    }
    TrackedChars operator++(int) {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    // Only the position is compared, which is how the parser meets the end iterator.
    bool operator==(const TrackedChars& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// "line 3, column 14" of byte `at` (characters, not bytes, from the line's
// start); past the end, just after the last character.
std::string text_position(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t line_start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
    // UTF-8 continuation bytes (10xxxxxx) add nothing, so a column counts characters.
    for (std::size_t i = line_start; i < at; ++i) column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Reads the exact compact form this program writes, several times faster than
// the general reader. Anything else (white space, another member order, the
// array form, unknown members, a number or text the general reader would
// refuse) gives nullopt and goes to the general reader, which words the errors.
class CanonicalReader {
public:
    // p_ only moves forward; any mismatch ends read() with nullopt, so a partial advance never
    // matters.
    explicit CanonicalReader(std::string_view json) : p_(json.data()), end_(json.data() + json.size()) {}

    std::optional<Snapshot> read() {
        Snapshot snap;
        std::uint64_t version = 0, modified = 0;
        // version and each modified are read as 64-bit numbers and refused above UINT32_MAX, as
        // the general reader refuses them.
        if (!literal("{\"version\":") || !number(version) || version > UINT32_MAX) return std::nullopt;
        snap.version = static_cast<std::uint32_t>(version);
        if (!literal(",\"root\":") || !text(snap.root)) return std::nullopt;
        if (!literal(",\"captured_at\":") || !number(snap.captured_at)) return std::nullopt;
        if (!literal(",\"files\":{")) return std::nullopt;
        // An empty files object is the closing brace straight after the opening one.
        if (!literal("}")) {
            for (;;) {
                SnapshotItem item;
                if (!text(key_) || !literal(":{\"size\":") || !number(item.size) ||
                    !literal(",\"modified\":") || !number(modified) || modified > UINT32_MAX || !literal("}"))
                    return std::nullopt;
                item.modified = static_cast<std::uint32_t>(modified);
                // Keys are unescaped but neither checked nor sorted here: parse_snapshot does both
                // for either reader.
                unescape_key(key_);
                snap.add(key_, item);
                if (literal(",")) continue;
                if (literal("}")) break;
                return std::nullopt;
            }
        }
        // The writer leaves unknown out when empty, so an empty "[]" here fails text() and goes to
        // the general reader.
        if (literal(",\"unknown\":[")) {
            for (;;) {
                if (!text(key_)) return std::nullopt;
                unescape_key(key_);
                if (!is_valid_snapshot_key(key_)) return std::nullopt;
                snap.unknown.push_back(key_);
                if (literal(",")) continue;
                if (literal("]")) break;
                return std::nullopt;
            }
        }
        // The text must end right at the last brace: trailing white space, like a leading
        // byte-order mark, sends it to the general reader.
        if (!literal("}") || p_ != end_) return std::nullopt;
        sort_unknown(snap);
        return snap;
    }

private:
    bool literal(std::string_view s) {
        // The length test comes first, so memcmp never reads past end_.
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
        p_ += s.size();
        return true;
    }

    bool number(std::uint64_t& v) {
        const char* start = p_;
        v = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            const unsigned d = static_cast<unsigned>(*p_ - '0');
            // v * 10 + d passes UINT64_MAX exactly when v exceeds (UINT64_MAX - d) / 10, so a
            // number too large fails here instead of wrapping.
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++p_;
        }
        // JSON allows no leading zeros; fractions and exponents are not ours.
        const std::size_t len = static_cast<std::size_t>(p_ - start);
        if (len == 0 || (len > 1 && *start == '0')) return false;
        // A digit run followed by '.', 'e' or 'E' is refused, so "1.5" is never taken as 1.
        return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    }

    bool code_unit(std::uint32_t& u) {
        if (end_ - p_ < 4) return false;
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_digit(p_[i]);
            if (h < 0) return false;
            u = u * 16 + static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    bool text(std::string& out) {
        out.clear();
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            // UTF-8 is checked on the finished string, so raw bytes that are not UTF-8 send the
            // text to the general reader.
            if (*p_++ == '"') return is_valid_utf8(out);
            if (p_ == end_) return false;
            const char e = *p_++;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t u;
                    if (!code_unit(u)) return false;
                    if (u >= 0xDC00 && u <= 0xDFFF) return false;
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        std::uint32_t low;
                        if (!literal("\\u") || !code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, u);
                    break;
                }
                default: return false;
            }
        }
    }

    const char* p_;
    const char* end_;
    // Reused for every key and unknown path, so its buffer grows to the longest one instead of
    // being made anew for each.
    std::string key_;
};

}  // namespace

std::string snapshot_json(const Snapshot& snapshot) {
    StringOut out;
    emit_snapshot(snapshot, out);
    return std::move(out.text);
}

void write_snapshot_json(const Snapshot& snapshot, BufferedWriter& out) { emit_snapshot(snapshot, out); }

std::expected<Snapshot, std::string> parse_snapshot(std::string_view json) {
    std::expected<Snapshot, std::string> snap;
    // The canonical reader does not sort, so its files are sorted here; the general path sorts in
    // finish().
    if (auto canonical = CanonicalReader(json).read()) {
        sort_snapshot_files(*canonical);
        snap = std::move(*canonical);
    } else {
        SnapshotReader reader;
        const char* furthest = json.data();
        bool parsed = false;
        try {
            // Both iterators share furthest, so after the call it marks where the parser stopped
            // reading.
            parsed = nlohmann::json::sax_parse(TrackedChars(json.data(), &furthest),
                                               TrackedChars(json.data() + json.size(), &furthest), &reader);
        } catch (const std::exception&) {
            reader.error = "could not be read";  // in the reader's words, never the library's
        }
        // Only a failure the reader named gets a place in the text, and the message is always the
        // reader's own.
        if (!parsed && !reader.error.empty()) {
            // The parser reads a value to its end (a number one character
            // past it) before the reader sees it: the last character read.
            const std::size_t read = static_cast<std::size_t>(furthest - json.data());
            const std::size_t at = reader.error_at.value_or(read == 0 ? 0 : read - 1);
            // A syntax error found at or past the end means the text stopped mid-value, as a file
            // cut short does.
            if (at >= json.size() && reader.error == "not valid JSON")
                return std::unexpected("the text ends before the JSON does, at " + text_position(json, at));
            return std::unexpected(reader.error + " at " + text_position(json, at));
        }
        snap = reader.finish();
        if (!snap) return snap;
    }
    // Checked for both readers alike: only version 1 with a non-empty root is accepted.
    if (snap->version != 1 || snap->root.empty()) return std::unexpected(INVALID_SNAPSHOT);
    // A comparison adds up what the snapshot claims, folder by folder: each
    // size is a 64-bit number, and so must be their sum, or a folder's change
    // would wrap. Counted once the files are sorted, as a key given twice
    // counts once.
    constexpr std::uint64_t MAX_TOTAL = std::numeric_limits<std::int64_t>::max();
    std::uint64_t total = 0;
    for (const SnapshotEntry& e : snap->files) {
        if (!is_valid_snapshot_key(snap->key(e))) return std::unexpected(INVALID_SNAPSHOT);
        // Comparing with MAX_TOTAL - total instead of adding first keeps the sum from wrapping:
        // with total at MAX_TOTAL - 5, a size of 6 is refused.
        if (e.item.size > MAX_TOTAL - total) return std::unexpected(TOO_LARGE);
        total += e.item.size;
    }
    return snap;
}

namespace {

// Stops as soon as the version, the root and the time of capture are known;
// everything below the top level is passed over.
class HeaderReader {
public:
    // wrong marks a header field with a bad value or type, which parse_snapshot_header reports as
    // NotSnapshot whatever else was read.
    SnapshotHeader header;
    bool wrong = false;  // not a version-1 snapshot
    bool complete() const { return have_version_ && have_root_ && have_time_; }

    bool null() { return other(); }
    bool boolean(bool) { return other(); }
    bool number_integer(number_integer_t v) {
        return v >= 0 ? number_unsigned(static_cast<number_unsigned_t>(v)) : other();
    }
    bool number_float(number_float_t, const string_t&) { return other(); }
    bool binary(binary_t&) { return other(); }
    bool number_unsigned(number_unsigned_t v) {
        // Only values directly in the top-level container count, where depth_ is 1; each one,
        // field or not, advances index_ for the array form.
        if (depth_ != 1) return true;
        const Field f = field();
        ++index_;
        if (f == Field::Version) {
            have_version_ = true;
            // A version other than 1 stops the parse as not a snapshot; a header field holding the
            // wrong type does the same.
            return v == 1 ? more() : fail();
        }
        if (f == Field::Time) {
            header.captured_at = v;
            have_time_ = true;
            return more();
        }
        return f == Field::Other ? true : fail();
    }
    bool string(string_t& s) {
        if (depth_ != 1) return true;
        const Field f = field();
        ++index_;
        if (f == Field::Root) {
            // An empty root is refused here, as parse_snapshot refuses it.
            if (s.empty()) return fail();
            header.root = std::move(s);
            have_root_ = true;
            return more();
        }
        return f == Field::Other ? true : fail();
    }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        if (depth_ == 1) member_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Field { Version, Root, Time, Other };

    Field field() const {
        if (array_) return index_ == 0 ? Field::Version : index_ == 1 ? Field::Root : index_ == 2 ? Field::Time : Field::Other;
        if (member_ == "version") return Field::Version;
        if (member_ == "root") return Field::Root;
        if (member_ == "captured_at") return Field::Time;
        return Field::Other;
    }
    bool other() {
        if (depth_ != 1) return true;
        const Field f = field();
        ++index_;
        return f == Field::Other ? true : fail();
    }
    bool open(bool is_array) {
        // The top-level container's kind fixes whether fields go by name or by position.
        if (depth_ == 0) array_ = is_array;
        else if (depth_ == 1) {
            // A container at depth 1 takes one index of the array form; standing in a header field
            // it fails.
            const Field f = field();
            ++index_;
            if (f != Field::Other) return fail();
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool fail() {
        wrong = true;
        return false;
    }
    // Stopping the parser here is how the rest of the file goes unread.
    bool more() const { return !complete(); }

    int depth_ = 0;
    bool array_ = false;
    std::size_t index_ = 0;
    std::string member_;
    bool have_version_ = false, have_root_ = false, have_time_ = false;
};

}  // namespace

std::expected<SnapshotHeader, HeaderMiss> parse_snapshot_header(std::string_view json) {
    // A leading UTF-8 byte-order mark is skipped, and then any white space.
    if (json.starts_with("\xef\xbb\xbf")) json.remove_prefix(3);
    const std::size_t first = json.find_first_not_of(" \t\r\n");
    // Text that is empty or only white space says nothing yet, so it counts as ended rather than
    // as no snapshot.
    if (first == std::string_view::npos) return std::unexpected(HeaderMiss::TextEnded);
    // Anything but an object or array at the start cannot be a snapshot, and is told apart without
    // running the parser.
    if (json[first] != '{' && json[first] != '[') return std::unexpected(HeaderMiss::NotSnapshot);
    HeaderReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
    } catch (const std::exception&) {
        return std::unexpected(HeaderMiss::NotSnapshot);
    }
    // Checked before complete(), since have_version_ is set even for a version that then fails.
    if (reader.wrong) return std::unexpected(HeaderMiss::NotSnapshot);
    if (reader.complete()) return std::move(reader.header);
    // The whole value was read without them: not a snapshot. Stopped short
    // of its end: the text ended (or broke) before they came.
    return std::unexpected(parsed ? HeaderMiss::NotSnapshot : HeaderMiss::TextEnded);
}
