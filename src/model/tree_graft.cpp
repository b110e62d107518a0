#include "model/tree_graft.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct FileKey {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
    }
};

using KeySet = std::unordered_set<FileKey, FileKeyHash>;

// Whether `n` is `folder` or below it. Ids only fall going up, so the walk
// ends as soon as it passes below the folder's id.
bool within(const FileTree& tree, NodeId n, NodeId folder) {
    for (; n != NO_NODE && n >= folder; n = tree.parent[n])
        if (n == folder) return true;
    return false;
}

// Takes the names at or below `folder` off the tree's list of linked names;
// returns the files they were names of.
KeySet drop_linked_below(FileTree& tree, NodeId folder) {
    KeySet keys;
    std::erase_if(tree.linked_names, [&](const LinkedName& l) {
        if (!within(tree, l.node, folder)) return false;
        keys.insert({l.device, l.inode});
        return true;
    });
    return keys;
}

// Adds `size` and `allocated` (differences: they wrap as signed ones would)
// to every ancestor of `node`.
void add_to_ancestors(FileTree& tree, NodeId node, std::uint64_t size, std::uint64_t allocated,
                      std::vector<NodeId>& changed) {
    for (NodeId p = tree.parent[node]; p != NO_NODE; p = tree.parent[p]) {
        tree.size[p] += size;
        tree.allocated[p] += allocated;
        changed.push_back(p);
    }
}

// Among the live names of each file in `keys`, the byte-wise smallest full
// path counts the space and every other is NODE_HARDLINK, as the walk
// decides; the totals above a name whose part changed follow. Returns
// whether one did.
bool resolve_links(FileTree& tree, const KeySet& keys, std::vector<NodeId>& changed) {
    if (keys.empty()) return false;
    std::unordered_map<FileKey, std::vector<NodeId>, FileKeyHash> names;
    for (const LinkedName& l : tree.linked_names) {
        const FileKey key{l.device, l.inode};
        if (keys.contains(key) && tree.is_live(l.node)) names[key].push_back(l.node);
    }
    bool moved = false;
    std::vector<std::string> paths;
    for (const auto& [key, nodes] : names) {
        paths.clear();
        for (const NodeId n : nodes) paths.push_back(tree.path_of(n));
        const std::size_t keep = static_cast<std::size_t>(std::min_element(paths.begin(), paths.end()) - paths.begin());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const NodeId n = nodes[i];
            const bool further = i != keep;
            if (further == ((tree.flags[n] & NODE_HARDLINK) != 0)) continue;
            moved = true;
            tree.flags[n] ^= NODE_HARDLINK;
            if (further) add_to_ancestors(tree, n, 0 - tree.size[n], 0 - tree.allocated[n], changed);
            else add_to_ancestors(tree, n, tree.size[n], tree.allocated[n], changed);
        }
    }
    return moved;
}

// Each ancestor's newest time again, nearest first: its own time or its
// newest live child's. A delta cannot say it: the newest file may have gone.
void retime(FileTree& tree, const ChildIndex& index, NodeId folder, std::span<const std::uint32_t> own_modified) {
    std::vector<NodeId> chain;
    for (NodeId p = tree.parent[folder]; p != NO_NODE; p = tree.parent[p]) chain.push_back(p);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const NodeId p = chain[i];
        const std::size_t depth = chain.size() - 1 - i;  // the root's is 0
        std::uint32_t newest = depth < own_modified.size() ? own_modified[depth] : tree.modified[p];
        for (const NodeId c : index.children_of(p))
            if (!tree.is_deleted(c)) newest = std::max(newest, tree.modified[c]);
        tree.modified[p] = newest;
    }
}

// A node whose size changed moves among its siblings, largest first.
void resort(const FileTree& tree, ChildIndex& index, const std::vector<NodeId>& changed) {
    std::vector<NodeId> parents;
    parents.reserve(changed.size());
    for (const NodeId c : changed)
        if (tree.parent[c] != NO_NODE) parents.push_back(tree.parent[c]);
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (const NodeId p : parents) index.sort_children_by_size(p, tree);
}

}  // namespace

std::optional<GraftResult> graft_subtree(FileTree& tree, ChildIndex& index, NodeId folder, const FileTree& fresh,
                                         const ChildIndex& fresh_index, std::span<const std::uint32_t> own_modified) {
    check_node(tree, folder);
    const std::size_t count = fresh.node_count();
    if (count == 0 || !tree.has_room(count - 1, fresh.names.size() - fresh.name_len[0])) return std::nullopt;
    GraftResult result{static_cast<NodeId>(tree.node_count()), false};
    const auto carried = [&](NodeId k) { return k == 0 ? folder : result.first_new + k - 1; };
    std::vector<NodeId> changed{folder};

    // The files the old names were of, and those of fresh names with a name
    // elsewhere in the tree: their space may belong to another name now. A
    // file whose names are all fresh was settled by the walk already.
    KeySet keys;
    if (!tree.linked_names.empty()) keys = drop_linked_below(tree, folder);
    if (!fresh.linked_names.empty() && !tree.linked_names.empty()) {
        KeySet fresh_keys;
        for (const LinkedName& l : fresh.linked_names) fresh_keys.insert({l.device, l.inode});
        for (const LinkedName& l : tree.linked_names)
            if (fresh_keys.contains({l.device, l.inode})) keys.insert({l.device, l.inode});
    }

    // The old subtree leaves as a deleted item does: its top nodes marked,
    // what is below them unreachable with them.
    for (const NodeId c : index.children_of(folder)) {
        if (tree.is_deleted(c)) continue;
        tree.flags[c] |= NODE_DELETED;
        tree.size[c] = tree.allocated[c] = 0;
        tree.files[c] = tree.folders[c] = 0;
    }
    const bool counted_before = !(tree.flags[folder] & NODE_HARDLINK);
    const std::uint64_t old_size = counted_before ? tree.size[folder] : 0;
    const std::uint64_t old_allocated = counted_before ? tree.allocated[folder] : 0;
    const std::uint32_t old_files = tree.files[folder];
    const std::uint32_t old_folders = tree.folders[folder] + (tree.is_dir(folder) ? 1 : 0);

    for (std::size_t k = 1; k < count; ++k) {
        const NodeId id = tree.push_node(carried(fresh.parent[k]), fresh.name(k), fresh.size[k], fresh.allocated[k],
                                         fresh.modified[k], fresh.flags[k]);
        tree.files[id] = fresh.files[k];
        tree.folders[id] = fresh.folders[k];
    }
    if (tree.has_owners()) {
        for (std::size_t k = 1; k < count; ++k) {
            tree.uid.push_back(fresh.has_owners() ? fresh.uid[k] : 0);
            tree.gid.push_back(fresh.has_owners() ? fresh.gid[k] : 0);
            tree.mode.push_back(fresh.has_owners() ? fresh.mode[k] : 0);
        }
    }
    tree.flags[folder] = fresh.flags[0] & ~(NODE_DELETED | NODE_HARDLINK);
    tree.size[folder] = fresh.size[0];
    tree.allocated[folder] = fresh.allocated[0];
    tree.modified[folder] = fresh.modified[0];
    tree.files[folder] = fresh.files[0];
    tree.folders[folder] = fresh.folders[0];
    index.replace_below(folder, fresh_index, result.first_new);

    const std::uint64_t size_change = tree.size[folder] - old_size;
    const std::uint64_t allocated_change = tree.allocated[folder] - old_allocated;
    const std::uint32_t files_change = tree.files[folder] - old_files;
    const std::uint32_t folders_change = tree.folders[folder] + (tree.is_dir(folder) ? 1 : 0) - old_folders;
    for (NodeId p = tree.parent[folder]; p != NO_NODE; p = tree.parent[p]) {
        tree.size[p] += size_change;
        tree.allocated[p] += allocated_change;
        tree.files[p] += files_change;
        tree.folders[p] += folders_change;
        changed.push_back(p);
    }

    for (const LinkedName& l : fresh.linked_names) tree.linked_names.push_back({carried(l.node), l.device, l.inode});
    result.links_moved = resolve_links(tree, keys, changed);
    retime(tree, index, folder, own_modified);
    resort(tree, index, changed);
    return result;
}

std::vector<NodeId> remove_vanished(FileTree& tree, ChildIndex& index, NodeId folder,
                                    std::span<const std::uint32_t> own_modified, bool& links_moved) {
    check_node(tree, folder);
    const KeySet keys = tree.linked_names.empty() ? KeySet{} : drop_linked_below(tree, folder);
    const std::vector<NodeId> ancestors = tree.mark_deleted(folder);
    std::vector<NodeId> changed = ancestors;
    changed.push_back(folder);
    links_moved = resolve_links(tree, keys, changed);
    retime(tree, index, folder, own_modified);
    resort(tree, index, changed);
    return ancestors;
}
