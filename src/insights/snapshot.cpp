#include "insights/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "insights/snapshot_json.h"
#include "model/child_index.h"
#include "model/tree_walk.h"
#include "platform/canonical_path.h"
#include "platform/fd.h"
#include "scanner/scan_file_reader.h"
#include "text/utf8.h"

namespace {

constexpr const char* INCOMPLETE_SCAN = "The scanned folder could not be read. Rescan an accessible folder first.";
constexpr const char* CANCELLED = "Cancelled";

std::string os_error() { return std::strerror(errno); }
std::string os_error(int code) { return std::strerror(code); }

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

bool is_cancelled(JobProgress* progress) { return progress && progress->cancel.load(std::memory_order_relaxed); }

std::string open_error_message(const OpenRegularError& e) {
    if (e.os_error == EINTR) return CANCELLED;
    if (e.os_error != 0) return os_error(e.os_error);
    return e.type == S_IFDIR ? os_error(EISDIR) : std::string("Not a regular file");
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class SavedForm : std::uint8_t { Snapshot, ScanFile };

// Both forms may open with "[1,": a snapshot in its array form goes on with
// the root's path (a string), a scan file with its minor version (a number).
// A compressed file can only be a scan file: snapshots are written plain.
// Only the first bytes are read, so a large scan file is streamed later
// rather than held whole.
std::expected<SavedForm, std::string> saved_form(const std::string& path, JobProgress* progress) {
    auto opened = open_regular_file(path, Links::Follow, progress ? &progress->cancel : nullptr);
    if (!opened) return std::unexpected(open_error_message(opened.error()));
    std::array<char, 4096> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = read(opened->fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) {
            if (is_cancelled(progress)) return std::unexpected(CANCELLED);
            continue;
        }
        if (n < 0) return std::unexpected(os_error());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    const std::string_view text(head.data(), got);
    if (text.starts_with("\x1f\x8b") || text.starts_with("\x28\xb5\x2f\xfd")) return SavedForm::ScanFile;
    std::size_t i = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    const auto skip_space = [&] {
        while (i < text.size() && is_json_space(text[i])) ++i;
    };
    const auto take = [&](char c) {
        skip_space();
        if (i == text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    const auto is_digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (!take('[')) return SavedForm::Snapshot;
    skip_space();
    if (!is_digit()) return SavedForm::Snapshot;
    while (is_digit()) ++i;
    if (!take(',')) return SavedForm::Snapshot;
    skip_space();
    return is_digit() || (i < text.size() && text[i] == '-') ? SavedForm::ScanFile : SavedForm::Snapshot;
}

// A snapshot is read only from a regular file: opening a FIFO would wait for
// a writer, a device may never end. A wait interrupted by a signal gives up
// once the caller has asked to stop.
std::expected<PodArray<char>, std::string> read_snapshot_file(const std::string& path, JobProgress* progress) {
    auto opened = open_regular_file(path, Links::Follow, progress ? &progress->cancel : nullptr);
    if (!opened) return std::unexpected(open_error_message(opened.error()));
    const OwnedFd& fd = opened->fd;
    const struct stat& st = opened->st;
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
        const ssize_t n = read(fd.get(), text.data() + got, std::min(text.size() - got, SLICE));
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

}  // namespace

std::string_view change_name(Change change) {
    switch (change) {
        case Change::Added: return "added";
        case Change::Removed: return "removed";
        case Change::Modified: return "modified";
    }
    return {};
}

namespace {

// The files of `tree` into `snap`. An excluded entry or a folder that could
// not be read was never read, so what lies at its path is unknown: it is no
// file of size 0, and a folder's contents are not gone. Its key goes to the
// snapshot's unknown paths instead.
std::expected<void, std::string> add_files(const FileTree& tree, Snapshot& snap) {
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
        if (name.empty() || name.find('/') != std::string_view::npos) {
            valid = false;
            return false;
        }
        if (tree.flags[n] & (NODE_EXCLUDED | NODE_UNREADABLE)) {
            if (!is_valid_snapshot_key(key)) {
                valid = false;
                return false;
            }
            snap.unknown.emplace_back(key);
            return false;
        }
        if (tree.is_dir(n)) return true;
        if (!is_valid_snapshot_key(key)) {
            valid = false;
            return false;
        }
        snap.add(key, SnapshotItem{tree.size[n], tree.modified[n]});
        return false;
    });
    if (!valid) return std::unexpected("Invalid scan path");
    // Only a tree built with one name twice in a folder leaves the order broken.
    sort_snapshot_files(snap);
    sort_unknown(snap);
    return {};
}

std::uint64_t now_seconds() { return static_cast<std::uint64_t>(std::max<std::time_t>(std::time(nullptr), 0)); }

// A folder that could not be read at all tells nothing of what it holds.
bool nothing_read(const FileTree& tree) { return tree.node_count() == 0 || (tree.flags[0] & NODE_UNREADABLE); }

std::expected<Snapshot, std::string> snapshot_of_scan(const FileTree& tree) {
    if (nothing_read(tree)) return std::unexpected(INCOMPLETE_SCAN);
    auto root = snapshot_root(tree.path_of(0));
    if (!root) return std::unexpected(std::move(root.error()));
    Snapshot snap;
    snap.root = std::move(*root);
    snap.captured_at = now_seconds();
    if (auto added = add_files(tree, snap); !added) return std::unexpected(added.error());
    return snap;
}

}  // namespace

bool same_snapshot_root(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string other_folder_reason(std::string_view root) {
    return "Snapshots must describe the same folder; this one is of " + std::string(root);
}

std::expected<std::string, std::string> snapshot_root(const std::string& scanned_path) {
    // Canonical, so a later scan through another path to the same folder
    // matches; text to show and to match, while keys keep their exact bytes.
    auto real = canonical_path(scanned_path);
    if (!real) return std::unexpected(os_error(real.error()));
    return repair_utf8(*real);
}

std::expected<Snapshot, std::string> build_snapshot(const FileTree& tree) { return snapshot_of_scan(tree); }

namespace {

// The new file a snapshot goes into, or the reason with the path (or folder)
// it is about.
std::expected<NewFile, std::string> create_snapshot_file(const std::string& path, NameTaken taken) {
    if (taken == NameTaken::NextFree) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        auto file = create_free_file(folder, slash == std::string::npos ? path : path.substr(slash + 1));
        if (!file) return std::unexpected(folder + ": " + os_error(file.error()));
        return std::move(*file);
    }
    auto fd = create_new_file(path);
    if (!fd) {
        // A folder typed where a file name was meant: say so, not "File exists".
        struct stat st {};
        const bool folder = fd.error() == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return std::unexpected(path + ": " + os_error(folder ? EISDIR : fd.error()));
    }
    return NewFile{std::move(*fd), path};
}

}  // namespace

std::expected<std::string, std::string> save_snapshot(const FileTree& tree, const std::string& path, NameTaken taken) {
    auto snap = build_snapshot(tree);
    if (!snap) return std::unexpected(snap.error());
    auto file = create_snapshot_file(path, taken);
    if (!file) return std::unexpected(std::move(file.error()));
    BufferedWriter out(file->fd.get());
    write_snapshot_json(*snap, out);
    auto written = out.finish();
    auto closed = sync_and_close(std::move(file->fd));
    if (!written || !closed) {
        // Created just now, so ours: a cut-off snapshot must not be compared later.
        unlink(file->path.c_str());
        return std::unexpected(!written ? written.error() : os_error(closed.error()));
    }
    return std::move(file->path);
}

namespace {

// What was saved: the files, and the paths whose contents it does not know.
struct Saved {
    Snapshot snap;
    // A scan file may leave times out (ncdu writes them only when asked to).
    bool times_optional = false;
};

std::expected<Saved, std::string> read_saved_snapshot(const std::string& path, JobProgress* progress) {
    auto text = read_snapshot_file(path, progress);
    if (!text) return std::unexpected(text.error());
    const std::string_view json(text->data(), text->size());
    const std::size_t first = json.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (json[first] != '{' && json[first] != '['))
        return std::unexpected("Neither a snapshot nor a scan file");
    // Which file, and where in it: the reader's error says only where.
    auto snap = parse_snapshot(json);
    if (!snap) return std::unexpected(path + ": " + snap.error());
    return Saved{std::move(*snap), false};
}

std::expected<Saved, std::string> read_saved_scan(const std::string& path, JobProgress* progress) {
    JobProgress own;
    auto read = read_scan_file(path, progress ? *progress : own);
    if (!read) {
        if (read.error().cancelled) return std::unexpected(CANCELLED);
        return std::unexpected("Scan file: " + read.error().message + " (at byte " +
                               std::to_string(read.error().offset) + ")");
    }
    const FileTree& tree = read->tree;
    if (tree.node_count() == 0) return std::unexpected("Scan file: it lists no folder");
    if (nothing_read(tree)) return std::unexpected("Scan file: its folder could not be read");
    Saved saved;
    // The folder as the file names it; canonical when it still exists, so it
    // matches a scan reached through another path.
    const std::string named = read->info.root_name.empty() ? std::string(tree.name(0)) : read->info.root_name;
    auto real = canonical_path(named);
    saved.snap.root = repair_utf8(real ? *real : named);
    saved.snap.captured_at = read->info.timestamp;
    saved.times_optional = true;
    if (auto added = add_files(tree, saved.snap); !added)
        return std::unexpected("Scan file: " + added.error());
    return saved;
}

// Whether `key` or a folder above it is a path whose contents are unknown.
bool under_unknown(std::string_view key, const std::vector<std::string>& unknown) {
    if (unknown.empty()) return false;
    for (std::size_t end = key.find('/');; end = key.find('/', end + 1)) {
        const std::string_view prefix = key.substr(0, end);
        if (std::binary_search(unknown.begin(), unknown.end(), prefix, std::less<>{})) return true;
        if (end == std::string_view::npos) return false;
    }
}

std::expected<std::vector<DiffRow>, std::string> compare(const FileTree& tree, const std::string& path,
                                                         JobProgress* progress, std::size_t* unknown_paths) {
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    // What went wrong with the saved file names it: it may have been picked
    // from a list, or passed on a command line long ago.
    const auto of_file = [&](std::string error) {
        return error == CANCELLED || error.starts_with(path + ": ") ? error : path + ": " + error;
    };
    auto form = saved_form(path, progress);
    if (!form) return std::unexpected(of_file(form.error()));
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    auto read = *form == SavedForm::ScanFile ? read_saved_scan(path, progress) : read_saved_snapshot(path, progress);
    if (!read) return std::unexpected(of_file(read.error()));
    Saved& saved_side = *read;
    const Snapshot* saved = &saved_side.snap;
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    auto current = snapshot_of_scan(tree);
    if (!current) return std::unexpected(current.error());
    if (is_cancelled(progress)) return std::unexpected(CANCELLED);
    if (!same_snapshot_root(saved->root, current->root))
        return std::unexpected(of_file(other_folder_reason(saved->root)));
    // Below a path either scan could not read, nothing is known to have
    // come or gone.
    std::vector<std::string> unknown = saved->unknown;
    unknown.insert(unknown.end(), current->unknown.begin(), current->unknown.end());
    std::sort(unknown.begin(), unknown.end());
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    if (unknown_paths) *unknown_paths = unknown.size();
    const bool times_optional = saved_side.times_optional;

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
            if (under_unknown(saved->key(e), unknown)) continue;
            rows.push_back({-static_cast<__int128>(e.item.size), std::string(saved->key(e)), Change::Removed, e.item.size, 0});
        } else if (order > 0) {
            const SnapshotEntry& e = after[j++];
            if (under_unknown(current->key(e), unknown)) continue;
            rows.push_back({static_cast<__int128>(e.item.size), std::string(current->key(e)), Change::Added, 0, e.item.size});
        } else {
            const SnapshotEntry& was = before[i++];
            const SnapshotEntry& now = after[j++];
            if (was.item == now.item) continue;
            // A time left out (0) is unknown, not a change.
            if (times_optional && was.item.size == now.item.size && (was.item.modified == 0 || now.item.modified == 0))
                continue;
            rows.push_back({static_cast<__int128>(now.item.size) - static_cast<__int128>(was.item.size),
                            std::string(saved->key(was)), Change::Modified, was.item.size, now.item.size});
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

std::expected<void, std::string> check_snapshot_file(const std::string& path) {
    auto read = read_saved_snapshot(path, nullptr);
    if (!read) return std::unexpected(read.error().starts_with(path + ": ") ? read.error() : path + ": " + read.error());
    return {};
}

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path) {
    return compare(tree, path, nullptr, nullptr);
}

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path,
                                                                      JobProgress& progress,
                                                                      std::size_t* unknown_paths) {
    return compare(tree, path, &progress, unknown_paths);
}
