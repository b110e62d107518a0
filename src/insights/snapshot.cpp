#include "insights/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "text/utf8.h"

namespace {

constexpr const char* INCOMPLETE_SCAN =
    "Scan is incomplete or contains unreadable folders. Rescan an accessible folder first.";
constexpr const char* CANCELLED = "Cancelled";

std::string os_error() { return std::strerror(errno); }
std::string os_error(int code) { return std::strerror(code); }

bool same_root(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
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

bool is_cancelled(JobProgress* progress) { return progress && progress->cancel.load(std::memory_order_relaxed); }

// A snapshot is read only from a regular file: opening a FIFO would wait for
// a writer, a device may never end. A wait interrupted by a signal gives up
// once the caller has asked to stop.
std::expected<PodArray<char>, std::string> read_snapshot_file(const std::string& path, JobProgress* progress) {
    auto opened = open_regular_file(path, Links::Follow, progress ? &progress->cancel : nullptr);
    if (!opened) {
        const OpenRegularError& e = opened.error();
        if (e.os_error == EINTR) return std::unexpected(CANCELLED);
        if (e.os_error != 0) return std::unexpected(os_error(e.os_error));
        return std::unexpected(e.type == S_IFDIR ? os_error(EISDIR) : std::string("Not a regular file"));
    }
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

std::expected<Snapshot, std::string> build_snapshot(const FileTree& tree) {
    const std::size_t n = tree.node_count();
    if (n == 0) return std::unexpected(INCOMPLETE_SCAN);
    for (std::size_t i = 0; i < n; ++i)
        if (tree.flags[i] & NODE_UNREADABLE) return std::unexpected(INCOMPLETE_SCAN);

    // The root is named canonically so a later scan through another path to
    // the same folder matches.
    auto real = canonical_path(tree.path_of(0));
    if (!real) return std::unexpected(os_error(real.error()));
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
        if (name.empty() || name.find('/') != std::string_view::npos || (!tree.is_dir(n) && !is_valid_snapshot_key(key))) {
            valid = false;
            return false;
        }
        if (tree.is_dir(n)) return true;
        snap.add(key, SnapshotItem{tree.size[n], tree.modified[n]});
        return false;
    });
    if (!valid) return std::unexpected("Invalid scan path");
    // Only a tree built with one name twice in a folder leaves the order broken.
    sort_snapshot_files(snap);
    return snap;
}

std::expected<std::string, std::string> save_snapshot(const FileTree& tree, const std::string& path) {
    auto snap = build_snapshot(tree);
    if (!snap) return std::unexpected(snap.error());
    auto fd = create_new_file(path);
    if (!fd) return std::unexpected(os_error(fd.error()));
    BufferedWriter out(fd->get());
    write_snapshot_json(*snap, out);
    auto written = out.finish();
    auto closed = sync_and_close(std::move(*fd));
    if (!written || !closed) {
        // Created just now, so ours: a cut-off snapshot must not be compared later.
        unlink(path.c_str());
        return std::unexpected(!written ? written.error() : os_error(closed.error()));
    }
    return path;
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
            rows.push_back({-static_cast<__int128>(e.item.size), std::string(saved->key(e)), Change::Removed, e.item.size, 0});
        } else if (order > 0) {
            const SnapshotEntry& e = after[j++];
            rows.push_back({static_cast<__int128>(e.item.size), std::string(current->key(e)), Change::Added, 0, e.item.size});
        } else {
            const SnapshotEntry& was = before[i++];
            const SnapshotEntry& now = after[j++];
            if (was.item == now.item) continue;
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

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path) {
    return compare(tree, path, nullptr);
}

std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path,
                                                                      JobProgress& progress) {
    return compare(tree, path, &progress);
}
