#include "insights/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/child_index.h"
#include "model/tree_walk.h"

#include "platform/long_path.h"
#include "text/utf8.h"

namespace {

constexpr const char* INCOMPLETE_SCAN =
    "Scan is incomplete or contains unreadable folders. Rescan an accessible folder first.";
constexpr const char* INVALID_SNAPSHOT = "Unsupported or invalid snapshot";
constexpr const char* CANCELLED = "Cancelled";

std::string os_error() { return std::strerror(errno); }
std::string os_error(int code) { return std::strerror(code); }

// Closes on every way out.
struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int f = -1) : fd(f) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~UniqueFd() {
        if (fd >= 0) close(fd);
    }
};

// A key is a relative path: never empty, no leading "/", no "." or ".."
// component. Backslashes and colons are ordinary name characters here, so a
// first component such as "c:" is a name like any other, not a drive.
bool is_valid_key(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    for (std::size_t start = 0; start <= key.size();) {
        const std::size_t end = std::min(key.find('/', start), key.size());
        const std::string_view part = key.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool same_root(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Sorted by key; for a key given twice the later entry wins, as in a map.
// Files written by this program are sorted already and pass in one look.
void sort_files(Snapshot& snap) {
    auto& files = snap.files;
    const auto key_less = [&](const SnapshotEntry& a, const SnapshotEntry& b) { return snap.key(a) < snap.key(b); };
    bool sorted = true;
    for (std::size_t i = 1; i < files.size() && sorted; ++i) sorted = key_less(files[i - 1], files[i]);
    if (sorted) return;
    std::stable_sort(files.begin(), files.end(), key_less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (i + 1 == files.size() || snap.key(files[i]) != snap.key(files[i + 1])) files[kept++] = files[i];
    files.truncate(kept);
}

// Orders siblings as their keys sort: a folder's name as if followed by "/",
// so "a-b" (a file) comes before everything in folder "a" ("a/...").
bool sibling_key_less(std::string_view a, bool a_dir, std::string_view b, bool b_dir) {
    const std::size_t n = std::min(a.size(), b.size());
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0;
    const auto next = [n](std::string_view name, bool dir) {
        return n < name.size() ? static_cast<int>(static_cast<unsigned char>(name[n])) : dir ? '/' : -1;
    };
    return next(a, a_dir) < next(b, b_dir);
}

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
    std::size_t plain = 0;
    const auto put_byte_escape = [&](unsigned char b) {
        const char u[] = {'\\', 'u', '0', '0', '0', '0', HEX[b >> 4], HEX[b & 15]};
        out.append(std::string_view(u, sizeof u));
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            if (!name_bytes) continue;
            const Utf8Char ch = decode_utf8(s, i);
            if (!ch.valid) {
                out.append(s.substr(plain, i - plain));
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
    out.append("}}");
}

struct StringOut {
    std::string text;
    void append(std::string_view s) { text.append(s); }
};

// Buffers the writes; the bytes are those of snapshot_json.
struct FdOut {
    int fd;
    std::string buf;
    std::string error;
    void flush() {
        std::size_t done = 0;
        while (error.empty() && done < buf.size()) {
            const ssize_t n = write(fd, buf.data() + done, buf.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = os_error();
            else done += static_cast<std::size_t>(n);
        }
        buf.clear();
    }
    void append(std::string_view s) {
        buf.append(s);
        if (buf.size() >= (1u << 20)) flush();
    }
};

// Builds a Snapshot straight from the parser's events, so a file of a million
// entries never becomes a document tree in memory. Accepts the object and the
// array form at the top and for each item; ignores members it does not know.
class SnapshotReader {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    Snapshot snapshot;
    std::string error;

    std::expected<Snapshot, std::string> finish() {
        if (!error.empty()) return std::unexpected(error);
        static constexpr const char* NAMES[] = {"version", "root", "captured_at", "files"};
        for (int i = 0; i < 4; ++i)
            if (!have_[i]) return std::unexpected(std::string("snapshot has no \"") + NAMES[i] + "\"");
        sort_files(snapshot);
        return std::move(snapshot);
    }

    bool null() { return scalar("null"); }
    bool boolean(bool) { return scalar("boolean"); }
    bool number_integer(number_integer_t v) {
        return v >= 0 ? number_unsigned(static_cast<number_unsigned_t>(v)) : scalar("negative number");
    }
    bool number_float(number_float_t, const string_t&) { return scalar("non-integer number"); }
    bool binary(binary_t&) { return scalar("binary"); }
    bool number_unsigned(number_unsigned_t v) {
        if (skip_) return true;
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
        if (level_ == Level::Files) item_key_ = std::move(k);
        else member_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = ex.what();
        return false;
    }

private:
    enum class Level { Document, Top, Files, Item };
    enum class Slot { Version, Root, Captured, Files, Size, Modified, Ignore, Item, TopValue };

    // Where the next value of the current container goes.
    Slot slot() const {
        switch (level_) {
            case Level::Document: return Slot::TopValue;
            case Level::Files: return Slot::Item;
            case Level::Top:
                if (array_) {
                    static constexpr Slot BY_INDEX[] = {Slot::Version, Slot::Root, Slot::Captured, Slot::Files};
                    return index_ < 4 ? BY_INDEX[index_] : Slot::Ignore;
                }
                if (member_ == "version") return Slot::Version;
                if (member_ == "root") return Slot::Root;
                if (member_ == "captured_at") return Slot::Captured;
                if (member_ == "files") return Slot::Files;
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
        ++index_;
        return true;
    }

    struct Frame {
        Level level;
        bool array;
        std::size_t index;
        std::string member;
    };

    bool start(bool is_array) {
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
                snapshot.files.clear();
                snapshot.key_pool.clear();
                next = Level::Files;
                break;
            case Slot::Item:
                item_ = {};
                item_have_[0] = item_have_[1] = false;
                next = Level::Item;
                break;
            default: return type_error(is_array ? "an array" : "an object");
        }
        stack_.push_back({level_, array_, index_, std::move(member_)});
        level_ = next;
        array_ = is_array;
        index_ = 0;
        member_.clear();
        return true;
    }

    bool end() {
        if (skip_) {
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
            unescape_key(item_key_);
            snapshot.add(item_key_, item_);
        }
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
    bool have_[4] = {};
    bool item_have_[2] = {};
    int skip_ = 0;  // depth inside a value being ignored
    std::vector<Frame> stack_;
};

// Reads the exact compact form this program writes, several times faster than
// the general reader. Anything else (white space, another member order, the
// array form, unknown members, a number or text the general reader would
// refuse) gives nullopt and goes to the general reader, which words the errors.
class CanonicalReader {
public:
    explicit CanonicalReader(std::string_view json) : p_(json.data()), end_(json.data() + json.size()) {}

    std::optional<Snapshot> read() {
        Snapshot snap;
        std::uint64_t version = 0, modified = 0;
        if (!literal("{\"version\":") || !number(version) || version > UINT32_MAX) return std::nullopt;
        snap.version = static_cast<std::uint32_t>(version);
        if (!literal(",\"root\":") || !text(snap.root)) return std::nullopt;
        if (!literal(",\"captured_at\":") || !number(snap.captured_at)) return std::nullopt;
        if (!literal(",\"files\":{")) return std::nullopt;
        if (!literal("}")) {
            for (;;) {
                SnapshotItem item;
                if (!text(key_) || !literal(":{\"size\":") || !number(item.size) ||
                    !literal(",\"modified\":") || !number(modified) || modified > UINT32_MAX || !literal("}"))
                    return std::nullopt;
                item.modified = static_cast<std::uint32_t>(modified);
                unescape_key(key_);
                snap.add(key_, item);
                if (literal(",")) continue;
                if (literal("}")) break;
                return std::nullopt;
            }
        }
        if (!literal("}") || p_ != end_) return std::nullopt;
        return snap;
    }

private:
    bool literal(std::string_view s) {
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
        p_ += s.size();
        return true;
    }

    bool number(std::uint64_t& v) {
        const char* start = p_;
        v = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            const unsigned d = static_cast<unsigned>(*p_ - '0');
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++p_;
        }
        // JSON allows no leading zeros; fractions and exponents are not ours.
        const std::size_t len = static_cast<std::size_t>(p_ - start);
        if (len == 0 || (len > 1 && *start == '0')) return false;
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
    std::string key_;
};

bool is_cancelled(JobProgress* progress) { return progress && progress->cancel.load(std::memory_order_relaxed); }

// A snapshot is read only from a regular file. Anything else is refused before
// it is opened, and again on the descriptor (it may have been swapped in
// between): opening a FIFO would wait for a writer, a device may never end.
// The open does not block for a FIFO, and a wait interrupted by a signal gives
// up once the caller has asked to stop.
std::expected<PodArray<char>, std::string> read_snapshot_file(const std::string& path, JobProgress* progress) {
    const auto kind_error = [](const struct stat& st) -> std::optional<std::string> {
        if (S_ISREG(st.st_mode)) return std::nullopt;
        return S_ISDIR(st.st_mode) ? os_error(EISDIR) : std::string("Not a regular file");
    };
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::unexpected(os_error());
    if (auto why = kind_error(st)) return std::unexpected(*why);
    UniqueFd fd;
    while ((fd.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0) {
        if (errno != EINTR) return std::unexpected(os_error());
        if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    }
    if (fstat(fd.fd, &st) != 0) return std::unexpected(os_error());
    if (auto why = kind_error(st)) return std::unexpected(*why);
    if (static_cast<std::uint64_t>(st.st_size) > MAX_SNAPSHOT_BYTES)
        return std::unexpected("Snapshot is too large (512 MiB limit)");
    if (progress) progress->total.store(static_cast<std::uint64_t>(st.st_size), std::memory_order_relaxed);
    // One byte more than fstat said, to see whether the file grew meanwhile;
    // the cap holds either way. Reads go in slices so a request to stop is
    // seen between them.
    constexpr std::size_t SLICE = 16u << 20;
    PodArray<char> text;
    text.grow_uninitialized(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (is_cancelled(progress)) return std::unexpected(CANCELLED);
        if (got == text.size()) {
            if (got > MAX_SNAPSHOT_BYTES) break;
            text.grow_uninitialized(std::min<std::size_t>(got + (1u << 20), MAX_SNAPSHOT_BYTES + 1));
        }
        const ssize_t n = read(fd.fd, text.data() + got, std::min(text.size() - got, SLICE));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (progress) progress->bytes.store(got, std::memory_order_relaxed);
    }
    if (got > MAX_SNAPSHOT_BYTES) return std::unexpected("Snapshot is too large (512 MiB limit)");
    text.truncate(got);
    return text;
}

// The root is named by the path the kernel gives for an open descriptor, so it
// is canonical (links resolved, no "." or "..") at any length, and the long
// form never goes through a call limited to PATH_MAX.

// Opens `path` without asking for read rights, following links as realpath
// would, at any length.
std::expected<UniqueFd, int> open_any_length(const std::string& path) {
    UniqueFd fd(open_long_path(path, O_PATH | O_CLOEXEC));
    if (fd.fd < 0) return std::unexpected(errno);
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kernel's name for an open file, from /proc. It stops at PATH_MAX
// (ENAMETOOLONG), and a file that is no longer reachable has no name here.
std::expected<std::string, int> proc_path(int fd) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(link, target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    // "(unreachable)/x" outside our root, "/x (deleted)" once removed.
    if (target.empty() || target.front() != '/') return std::unexpected(ENOENT);
    return target;
}

// The name under which folder `parent` holds `child`. A mount point's entry
// carries the inode of the folder beneath the mount, so when the entries'
// numbers find nothing every folder is looked at through stat.
std::expected<std::string, int> name_in(int parent, const struct stat& child) {
    const int listing_fd = dup(parent);
    if (listing_fd < 0) return std::unexpected(errno);
    DIR* dir = fdopendir(listing_fd);
    if (!dir) {
        const int why = errno;
        close(listing_fd);
        return std::unexpected(why);
    }
    std::expected<std::string, int> found = std::unexpected(ENOENT);
    for (int pass = 0; pass < 2 && !found; ++pass) {
        rewinddir(dir);
        errno = 0;
        while (const dirent* e = readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if (pass == 0 ? e->d_ino != child.st_ino : e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            struct stat st;
            if (fstatat(parent, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, child)) {
                found = std::string(name);
                break;
            }
            errno = 0;
        }
        if (!found && errno != 0) found = std::unexpected(errno);
    }
    closedir(dir);
    return found;
}

// The canonical path of an open folder. Where the kernel cannot name it (the
// path reaches PATH_MAX), its name is looked up in its parent, and so on up
// until the kernel can name an ancestor or the top is reached.
std::expected<std::string, int> folder_path(int folder) {
    std::vector<std::string> below;  // names under `top`, nearest first
    std::string top;
    UniqueFd owned;
    int cur = folder;
    for (;;) {
        struct stat st, up;
        if (fstat(cur, &st) != 0) return std::unexpected(errno);
        // Removed meanwhile: /proc would name it "... (deleted)".
        if (st.st_nlink == 0) return std::unexpected(ENOENT);
        if (auto named = proc_path(cur)) {
            top = std::move(*named);
            break;
        }
        UniqueFd parent(openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.fd < 0 || fstat(parent.fd, &up) != 0) return std::unexpected(errno);
        if (same_file(st, up)) {  // the top of the tree: ".." is itself
            top = "/";
            break;
        }
        auto name = name_in(parent.fd, st);
        if (!name) return std::unexpected(name.error());
        below.push_back(std::move(*name));
        owned = std::move(parent);
        cur = owned.fd;
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        if (top.back() != '/') top += '/';
        top += *it;
    }
    return top;
}

std::expected<std::string, std::string> canonical_root(const std::string& path) {
    auto fd = open_any_length(path);
    if (!fd) return std::unexpected(os_error(fd.error()));
    struct stat st;
    if (fstat(fd->fd, &st) != 0) return std::unexpected(os_error());
    if (st.st_nlink == 0) return std::unexpected(os_error(ENOENT));
    if (S_ISDIR(st.st_mode)) {
        auto named = folder_path(fd->fd);
        if (!named) return std::unexpected(os_error(named.error()));
        return std::move(*named);
    }
    // A file (a disk image read as a volume): the kernel's name, or else its
    // folder's path and its own name, when that name is the file itself and
    // not a link to it.
    if (auto named = proc_path(fd->fd)) return std::move(*named);
    const std::size_t slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    auto parent = open_any_length(folder);
    if (!parent) return std::unexpected(os_error(parent.error()));
    struct stat named_st;
    if (fstatat(parent->fd, leaf.c_str(), &named_st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(os_error());
    if (!same_file(named_st, st)) return std::unexpected(os_error(ENAMETOOLONG));
    auto folder_named = folder_path(parent->fd);
    if (!folder_named) return std::unexpected(os_error(folder_named.error()));
    return *folder_named + (folder_named->back() == '/' ? "" : "/") + leaf;
}

}  // namespace

void Snapshot::add(std::string_view key_text, SnapshotItem item) {
    files.push_back({key_pool.size(), static_cast<std::uint32_t>(key_text.size()), item});
    key_pool.append(key_text.data(), key_text.size());
}

std::expected<Snapshot, std::string> build_snapshot(const FileTree& tree) {
    const std::size_t n = tree.node_count();
    if (n == 0) return std::unexpected(INCOMPLETE_SCAN);
    for (std::size_t i = 0; i < n; ++i)
        if (tree.flags[i] & NODE_UNREADABLE) return std::unexpected(INCOMPLETE_SCAN);

    auto real = canonical_root(tree.path_of(0));
    if (!real) return std::unexpected(real.error());
    Snapshot snap;
    // The root is text to show and to match; keys keep their exact bytes.
    snap.root = repair_utf8(*real);
    snap.captured_at = static_cast<std::uint64_t>(std::max<std::time_t>(std::time(nullptr), 0));

    // Depth first with siblings in key order gives the keys already sorted,
    // without holding a path per node or sorting a million strings.
    const ChildIndex index = ChildIndex::build(tree);
    const auto in_key_order = [&](NodeId folder, std::vector<NodeId>& siblings) -> std::span<const NodeId> {
        const auto kids = index.children_of(folder);
        siblings.assign(kids.begin(), kids.end());
        std::sort(siblings.begin(), siblings.end(), [&](NodeId a, NodeId b) {
            return sibling_key_less(tree.name(a), tree.is_dir(a), tree.name(b), tree.is_dir(b));
        });
        return siblings;
    };
    bool valid = true;
    walk_live(tree, 0, {}, in_key_order, PlainName{}, [&](NodeId n, std::uint32_t depth, std::string_view key) {
        if (!valid) return false;
        if (depth == 0) return true;
        const std::string_view name = tree.name(n);
        if (name.empty() || name.find('/') != std::string_view::npos || (!tree.is_dir(n) && !is_valid_key(key))) {
            valid = false;
            return false;
        }
        if (tree.is_dir(n)) return true;
        snap.add(key, SnapshotItem{tree.size[n], tree.modified[n]});
        return false;
    });
    if (!valid) return std::unexpected("Invalid scan path");
    // Only a tree built with one name twice in a folder leaves the order broken.
    sort_files(snap);
    return snap;
}

std::string snapshot_json(const Snapshot& snapshot) {
    StringOut out;
    emit_snapshot(snapshot, out);
    return std::move(out.text);
}

std::expected<std::string, std::string> save_snapshot(const FileTree& tree, const std::string& path) {
    auto snap = build_snapshot(tree);
    if (!snap) return std::unexpected(snap.error());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error());
    FdOut out{fd, {}, {}};
    out.buf.reserve(1u << 20);
    emit_snapshot(*snap, out);
    out.flush();
    if (out.error.empty() && fsync(fd) != 0) out.error = os_error();
    if (close(fd) != 0 && out.error.empty()) out.error = os_error();
    if (!out.error.empty()) {
        // Created just now, so ours: a cut-off snapshot must not be compared later.
        unlink(path.c_str());
        return std::unexpected(out.error);
    }
    return path;
}

std::expected<Snapshot, std::string> parse_snapshot(std::string_view json) {
    std::expected<Snapshot, std::string> snap;
    if (auto canonical = CanonicalReader(json).read()) {
        sort_files(*canonical);
        snap = std::move(*canonical);
    } else {
        SnapshotReader reader;
        try {
            nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
        } catch (const std::exception& e) {
            return std::unexpected(e.what());
        }
        snap = reader.finish();
        if (!snap) return snap;
    }
    if (snap->version != 1 || snap->root.empty()) return std::unexpected(INVALID_SNAPSHOT);
    for (const SnapshotEntry& e : snap->files)
        if (!is_valid_key(snap->key(e))) return std::unexpected(INVALID_SNAPSHOT);
    return snap;
}

namespace {

std::expected<std::vector<DiffRow>, std::string> compare(const FileTree& tree, const std::string& path,
                                                         JobProgress* progress) {
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    auto text = read_snapshot_file(path, progress);
    if (!text) return std::unexpected(text.error());
    auto saved = parse_snapshot(std::string_view(text->data(), text->size()));
    if (!saved) return std::unexpected(saved.error());
    *text = PodArray<char>();
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    auto current = build_snapshot(tree);
    if (!current) return std::unexpected(current.error());
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    if (!same_root(saved->root, current->root))
        return std::unexpected("Snapshots must describe the same folder");

    std::vector<DiffRow> rows;
    const auto& before = saved->files;
    const auto& after = current->files;
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        const int order = i == before.size() ? 1
                          : j == after.size() ? -1
                                              : saved->key(before[i]).compare(current->key(after[j]));
        if (order < 0) {
            const SnapshotEntry& e = before[i++];
            rows.push_back({-static_cast<__int128>(e.item.size), std::string(saved->key(e)), "removed", e.item.size, 0});
        } else if (order > 0) {
            const SnapshotEntry& e = after[j++];
            rows.push_back({static_cast<__int128>(e.item.size), std::string(current->key(e)), "added", 0, e.item.size});
        } else {
            const SnapshotEntry& was = before[i++];
            const SnapshotEntry& now = after[j++];
            if (was.item == now.item) continue;
            rows.push_back({static_cast<__int128>(now.item.size) - static_cast<__int128>(was.item.size),
                            std::string(saved->key(was)), "modified", was.item.size, now.item.size});
        }
    }
    // Rows come in key order, so a stable sort keeps equal magnitudes by path.
    const auto magnitude = [](__int128 d) { return d < 0 ? -d : d; };
    std::stable_sort(rows.begin(), rows.end(), [&](const DiffRow& a, const DiffRow& b) {
        return magnitude(a.delta) > magnitude(b.delta);
    });
    return rows;
}

}  // namespace

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path) {
    return compare(tree, path, nullptr);
}

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path,
                                                                      JobProgress& progress) {
    return compare(tree, path, &progress);
}
