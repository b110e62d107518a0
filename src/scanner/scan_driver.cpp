#include "scanner/scan_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "scanner/mft_scan.h"
#include "scanner/scan_file_reader.h"
#include "scanner/walker.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Totals, the index largest first by `order`, the names' characters and the
// root's types: the tree as the window and the tool take it.
ScanOutcome finish_tree(FileTree tree, Measure order) {
    const auto finishing = std::chrono::steady_clock::now();
    tree.trim();
    tree.aggregate();
    ScanOutcome outcome;
    outcome.tree = std::move(tree);
    outcome.index = ChildIndex::build(outcome.tree);
    outcome.index.sort_all_by_size(outcome.tree, order);
    outcome.unreadable_folders = count_unreadable_folders(outcome.tree);
    outcome.name_chars.add_text(outcome.tree.name_pool());
    if (outcome.tree.node_count() > 0) outcome.root_extensions = extension_stats(outcome.tree, outcome.index, 0);
    outcome.finish_seconds = seconds_since(finishing);
    return outcome;
}

// A scan another program or machine wrote: its paths are that machine's.
std::optional<ScanResult> read_scan_source(const ScanSource& source, const ScanOptions& options, JobProgress& p,
                                           std::chrono::steady_clock::time_point started) {
    auto read = read_scan_file(source.path, p);
    if (p.cancel) return std::nullopt;
    if (!read) {
        return ScanResult(std::unexpected(read.error().message + " at byte " + std::to_string(read.error().offset)));
    }
    const double elapsed = seconds_since(started);
    ScanOutcome outcome = finish_tree(std::move(read->tree), options.index_order);
    outcome.elapsed = elapsed;
    outcome.paths_on_disk = false;
    const ScanFileInfo& info = read->info;
    outcome.from_file = {source.path, info.timestamp,
                         info.progver.empty() ? info.progname : info.progname + " " + info.progver};
    return ScanResult(std::move(outcome));
}

}  // namespace

std::optional<ScanResult> run_scan(const ScanSource& source, const ScanOptions& options, JobProgress& p) {
    const auto started = std::chrono::steady_clock::now();
    FileTree tree;
    bool have_tree = false;
    bool used_mft = false, mft_denied = false, paths_on_disk = true;
    std::string mft_device;
    std::string mft_error;
    bool complete = true;

    switch (source.kind) {
        case SourceKind::Volume: {
            auto mft = scan_mft(source.volume, source.root_name, p, options,
                                source.opened_volume ? source.opened_volume->get() : -1);
            if (mft) {
                used_mft = true;
                tree = std::move(*mft);
                have_tree = true;
                paths_on_disk = source.paths_on_disk;
                complete = tree.node_count() == 0 || !(tree.flags[0] & NODE_NOT_READ);
                break;
            }
            mft_denied = mft.error().denied;
            mft_device = mft.error().device;
            if (p.cancel) return std::nullopt;
            if (!source.walk_if_unreadable) return ScanResult(std::unexpected(mft.error().message));
            // The walk stands in for a volume that is NTFS but cannot be read:
            // said, never silent, so a reader that falls short shows.
            if (mft.error().ntfs && !mft_denied) mft_error = mft.error().message;
            p.done = 0;
            p.bytes = 0;
            p.total = 0;
            break;
        }
        case SourceKind::Folder: break;
        case SourceKind::ScanFile: return read_scan_source(source, options, p, started);
    }
    if (!have_tree) {
        tree.push_node(NO_NODE, source.path, 0, 0, 0, NODE_DIR);
        complete = walk_tree(tree, 0, source.path, p, options);
    }
    const double elapsed = seconds_since(started);
    // Stopped and kept, it is what was read; stopped after the last folder
    // was read, it is whole all the same.
    if (p.cancel && !p.keep_partial) return std::nullopt;

    ScanOutcome outcome = finish_tree(std::move(tree), options.index_order);
    outcome.stopped = !complete;
    outcome.elapsed = elapsed;
    outcome.used_mft = used_mft;
    outcome.mft_denied = mft_denied;
    outcome.mft_device = std::move(mft_device);
    outcome.mft_error = std::move(mft_error);
    outcome.paths_on_disk = paths_on_disk;
    outcome.options = options;
    // A folder read again later is read the same way, but shown to no one
    // while it is read, and stopped by no test's hook.
    outcome.options.feed = nullptr;
    outcome.options.on_folder_read = nullptr;
    return ScanResult(std::move(outcome));
}

std::optional<FolderRescan> rescan_folder(const std::string& root_path, const std::string& relative,
                                          const ScanOptions& options, JobProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    FolderRescan rescan;
    ReadBelow read = walk_below(rescan.tree, root_path, relative, progress, options);
    if (progress.cancel) return std::nullopt;
    rescan.state = read.state;
    rescan.own_modified = std::move(read.own_modified);
    if (read.state != ReadAgain::Read) {
        rescan.error = std::system_category().message(read.error);
        return rescan;
    }
    rescan.tree.trim();
    rescan.tree.aggregate();
    rescan.index = ChildIndex::build(rescan.tree);
    rescan.index.sort_all_by_size(rescan.tree);
    rescan.types = extension_stats(rescan.tree, rescan.index, 0);
    rescan.name_chars.add_text(rescan.tree.name_pool());
    rescan.elapsed = seconds_since(started);
    return rescan;
}

std::vector<LinkedName> names_linked_since(const FileTree& tree, NodeId folder, const FileTree& fresh) {
    std::vector<LinkedName> found;
    if (fresh.linked_names.empty()) return found;
    const auto key_of = [](std::uint64_t device, std::uint64_t inode) { return std::pair(device, inode); };
    struct KeyHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
            return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, KeyHash> known;
    std::unordered_set<NodeId> listed;
    for (const LinkedName& l : tree.linked_names) {
        known.insert(key_of(l.device, l.inode));
        listed.insert(l.node);
    }
    // The files new to the tree's list, by size: a name elsewhere of one of
    // them has its size.
    std::unordered_multimap<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> wanted;
    for (const LinkedName& l : fresh.linked_names)
        if (!known.contains(key_of(l.device, l.inode))) wanted.emplace(fresh.size[l.node], key_of(l.device, l.inode));
    if (wanted.empty()) return found;
    // A pass over every size: a few sizes in a sorted list are quicker to
    // ask than a hash, ten million times over.
    std::vector<std::uint64_t> sizes;
    for (const auto& [size, key] : wanted) sizes.push_back(size);
    std::sort(sizes.begin(), sizes.end());
    for (NodeId n = 1; n < tree.node_count(); ++n) {
        if (!std::binary_search(sizes.begin(), sizes.end(), tree.size[n]) || tree.is_dir(n) || !tree.is_live(n) ||
            (tree.flags[n] & NODE_HARDLINK) || listed.contains(n))
            continue;
        // Ids only fall going up: outside the folder once below its id.
        bool inside = false;
        for (NodeId p = n; p != NO_NODE && p >= folder; p = tree.parent[p]) inside |= p == folder;
        if (inside) continue;
        struct stat st {};
        if (lstat(tree.path_of(n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto key = key_of(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
        const auto [first, last] = wanted.equal_range(tree.size[n]);
        for (auto it = first; it != last; ++it)
            if (it->second == key) {
                found.push_back({n, key.first, key.second});
                break;
            }
    }
    return found;
}
