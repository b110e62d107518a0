#include "insights/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace {

constexpr const char* INCOMPLETE_SCAN =
    "Scan is incomplete or contains unreadable folders. Rescan an accessible folder first.";
constexpr const char* INVALID_SNAPSHOT = "Unsupported or invalid snapshot";

std::string os_error() { return std::strerror(errno); }

// A key is a relative path: never empty, no leading "/", no "." or ".."
// component, and no drive in front ("C:/x"). Backslashes and colons elsewhere
// are ordinary name characters here.
bool is_valid_key(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    const std::size_t first_end = std::min(key.find('/'), key.size());
    if (first_end == 2 && key[1] == ':' && std::isalpha(static_cast<unsigned char>(key[0]))) return false;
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
void sort_files(std::vector<std::pair<std::string, SnapshotItem>>& files) {
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, SnapshotItem>> unique;
    unique.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (i + 1 == files.size() || files[i].first != files[i + 1].first) unique.push_back(std::move(files[i]));
    files = std::move(unique);
}

template <class Out>
void put_string(Out& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.append("\"");
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(plain, i - plain));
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
    for (const auto& [key, item] : s.files) {
        if (!first) out.append(",");
        first = false;
        put_string(out, key);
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
        sort_files(snapshot.files);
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
                error = "file entry \"" + item_key_ + "\" has no " + (item_have_[0] ? "\"modified\"" : "\"size\"");
                return false;
            }
            snapshot.files.emplace_back(std::move(item_key_), item_);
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

std::expected<std::string, std::string> read_snapshot_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error());
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const std::string why = os_error();
        close(fd);
        return std::unexpected(why);
    }
    if (static_cast<std::uint64_t>(st.st_size) > MAX_SNAPSHOT_BYTES) {
        close(fd);
        return std::unexpected("Snapshot is too large (512 MiB limit)");
    }
    // One byte more than fstat said, to see whether the file grew meanwhile;
    // the cap holds either way.
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > MAX_SNAPSHOT_BYTES) break;
            text.resize(std::min<std::size_t>(got + (1u << 20), MAX_SNAPSHOT_BYTES + 1));
        }
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = os_error();
            close(fd);
            return std::unexpected(why);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got > MAX_SNAPSHOT_BYTES) return std::unexpected("Snapshot is too large (512 MiB limit)");
    text.resize(got);
    return text;
}

}  // namespace

std::expected<Snapshot, std::string> build_snapshot(const FileTree& tree) {
    const std::size_t n = tree.node_count();
    if (n == 0) return std::unexpected(INCOMPLETE_SCAN);
    for (std::size_t i = 0; i < n; ++i)
        if (tree.flags[i] & NODE_UNREADABLE) return std::unexpected(INCOMPLETE_SCAN);

    const std::string scanned = tree.path_of(0);
    char* real = realpath(scanned.c_str(), nullptr);
    if (!real) return std::unexpected(os_error());
    Snapshot snap;
    snap.root = repair_utf8(real);
    std::free(real);
    snap.captured_at = static_cast<std::uint64_t>(std::max<std::time_t>(std::time(nullptr), 0));

    // Relative paths of folders, built parent first (parents have smaller ids).
    std::vector<std::string> folder_key(n);
    std::vector<bool> gone(n, false);
    for (NodeId i = 1; i < n; ++i) {
        const NodeId p = tree.parent[i];
        gone[i] = tree.is_deleted(i) || gone[p];
        if (gone[i]) continue;
        const std::string_view name = tree.name(i);
        if (name.empty() || name.find('/') != std::string_view::npos)
            return std::unexpected("Invalid scan path");
        std::string key = folder_key[p];
        if (!key.empty()) key += '/';
        key += repair_utf8(name);
        if (tree.is_dir(i)) {
            folder_key[i] = std::move(key);
            continue;
        }
        if (!is_valid_key(key)) return std::unexpected("Invalid scan path");
        snap.files.emplace_back(std::move(key), SnapshotItem{tree.size[i], tree.modified[i]});
    }
    sort_files(snap.files);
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
    if (!out.error.empty()) return std::unexpected(out.error);
    return path;
}

std::expected<Snapshot, std::string> parse_snapshot(std::string_view json) {
    SnapshotReader reader;
    try {
        nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
    } catch (const std::exception& e) {
        return std::unexpected(e.what());
    }
    auto snap = reader.finish();
    if (!snap) return snap;
    if (snap->version != 1 || snap->root.empty()) return std::unexpected(INVALID_SNAPSHOT);
    for (const auto& [key, item] : snap->files)
        if (!is_valid_key(key)) return std::unexpected(INVALID_SNAPSHOT);
    return snap;
}

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path) {
    auto text = read_snapshot_file(path);
    if (!text) return std::unexpected(text.error());
    auto saved = parse_snapshot(*text);
    if (!saved) return std::unexpected(saved.error());
    text->clear();
    text->shrink_to_fit();
    auto current = build_snapshot(tree);
    if (!current) return std::unexpected(current.error());
    if (!same_root(saved->root, current->root))
        return std::unexpected("Snapshots must describe the same folder");

    std::vector<DiffRow> rows;
    const auto& before = saved->files;
    const auto& after = current->files;
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        const bool take_before = j == after.size() || (i < before.size() && before[i].first < after[j].first);
        const bool take_after = i == before.size() || (j < after.size() && after[j].first < before[i].first);
        if (take_before) {
            const auto& [key, item] = before[i++];
            rows.push_back({-static_cast<__int128>(item.size), key, "removed", item.size, 0});
        } else if (take_after) {
            const auto& [key, item] = after[j++];
            rows.push_back({static_cast<__int128>(item.size), key, "added", 0, item.size});
        } else {
            const auto& [key, was] = before[i++];
            const SnapshotItem& now = after[j++].second;
            if (was == now) continue;
            rows.push_back({static_cast<__int128>(now.size) - static_cast<__int128>(was.size), key, "modified",
                            was.size, now.size});
        }
    }
    // Rows come in key order, so a stable sort keeps equal magnitudes by path.
    const auto magnitude = [](__int128 d) { return d < 0 ? -d : d; };
    std::stable_sort(rows.begin(), rows.end(), [&](const DiffRow& a, const DiffRow& b) {
        return magnitude(a.delta) > magnitude(b.delta);
    });
    return rows;
}
