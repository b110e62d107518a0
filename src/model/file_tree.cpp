/*
 * Implements the tree's column operations. push_node appends one row to every parallel array and
 * to the name pool. aggregate or aggregate_from then roll totals up from children to parents, and
 * mark_deleted later takes a removed item's totals back off its ancestors. Every pass relies on a
 * parent's id being smaller than its children's, so walking ids downward finishes each node before
 * it is added to its parent. path_of and is_live climb the parent chain to the root.
 */
#include "model/file_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "model/tree_walk.h"

// Example: "aé" is the bytes 61 C3 A9; with limit 2, text[2] is A9, a continuation byte, so end
// drops to 1 and "a" is returned. text[end] is read only when size exceeds limit, so it stays in
// range.
std::string_view cut_on_char_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // A continuation byte (10xxxxxx) at the cut means the cut splits a sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::uint64_t count_unreadable_folders(const FileTree& tree) {
    // Most trees have none: one pass over the flags spares them the walk.
    const std::uint8_t* flags = tree.flags.data();
    if (std::none_of(flags, flags + tree.node_count(), [](std::uint8_t f) { return (f & NODE_UNREADABLE) != 0; }))
        return 0;
    std::uint64_t count = 0;
    // A folder a stopped scan never got to is told by the tree's state, not
    // as one that could not be read.
    for_each_live_node(tree, 0, [&](NodeId n) {
        // The test adds 1 only when NODE_UNREADABLE is set and NODE_NOT_READ is clear: flags 2
        // count, flags 66 do not.
        count += (tree.flags[n] & (NODE_UNREADABLE | NODE_NOT_READ)) == NODE_UNREADABLE;
    });
    return count;
}

void check_node(const FileTree& tree, NodeId id) {
    // NO_NODE is also out of range here, so callers that accept it must test for it first, as
    // path_of does.
    if (id >= tree.node_count()) {
        std::fprintf(stderr, "ombrel: node id %u outside a tree of %zu nodes\n", id,
                     tree.node_count());
        std::abort();
    }
}

bool FileTree::has_room(std::uint64_t count, std::uint64_t name_bytes) const {
    // Both limits are inclusive: with max_nodes 10 and 9 nodes, one more node fits and two do not.
    return node_count() + count <= max_nodes && names.size() + name_bytes <= max_pool_bytes;
}

NodeId FileTree::push_node(NodeId parent_id, std::string_view name_text, std::uint64_t size_bytes,
                           std::uint64_t allocated_bytes, std::uint32_t modified_time,
                           std::uint8_t node_flags) {
    // The name is cut before the room check, so the pool limit is tested against the bytes
    // actually stored.
    const std::string_view kept = cut_on_char_boundary(name_text, MAX_NAME_BYTES);
    // The refusal comes before any push_back, so every column keeps the same length.
    if (!has_room(1, kept.size())) {
        limit_reached = true;
        return NO_NODE;
    }
    // The new id is the row index, taken before the push; files and folders start at 0 and are
    // filled only by aggregation.
    const auto id = static_cast<NodeId>(node_count());
    parent.push_back(parent_id);
    size.push_back(size_bytes);
    allocated.push_back(allocated_bytes);
    modified.push_back(modified_time);
    files.push_back(0);
    folders.push_back(0);
    flags.push_back(node_flags);
    name_offset.push_back(static_cast<std::uint32_t>(names.size()));
    name_len.push_back(static_cast<std::uint16_t>(kept.size()));
    names.append(kept.data(), kept.size());
    return id;
}

std::string FileTree::path_of(NodeId id) const {
    if (id == NO_NODE) return {};
    check_node(*this, id);
    std::vector<NodeId> chain;
    // The chain runs from the node up to the root; it is then joined root first.
    for (NodeId n = id; n != NO_NODE; n = parent[n]) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // A slash goes between names unless the path already ends in one: a root named "/" with a
        // child "home" gives "/home", not "//home".
        if (it != chain.rbegin() && (path.empty() || path.back() != '/')) path += '/';
        path += name(*it);
    }
    return path;
}

bool FileTree::is_live(NodeId id) const {
    check_node(*this, id);
    for (NodeId n = id; n != NO_NODE; n = parent[n])
        if (flags[n] & NODE_DELETED) return false;
    return true;
}

void FileTree::aggregate() {
    const std::size_t n = node_count();
    // Each non-folder counts itself as one file, hard-link names included; only their space is
    // left out below.
    for (std::size_t i = 0; i < n; ++i) files[i] = (flags[i] & NODE_DIR) ? 0 : 1;
    // Children always have larger ids than their parents, so walking downwards
    // completes every node before it is added to its parent.
    for (std::size_t i = n; i-- > 0;) {
        const NodeId p = parent[i];
        if (p == NO_NODE) continue;
        if (!(flags[i] & NODE_HARDLINK)) {
            size[p] += size[i];
            allocated[p] += allocated[i];
        }
        files[p] += files[i];
        // A parent's folder count is its children's counts plus one for each child that is itself
        // a folder.
        folders[p] += folders[i] + ((flags[i] & NODE_DIR) ? 1 : 0);
        if (modified[i] > modified[p]) modified[p] = modified[i];
    }
}

std::vector<NodeId> FileTree::aggregate_from(std::size_t first) {
    const std::size_t n = node_count();
    // What the new nodes add to one older node, and through it to its ancestors.
    struct Added {
        std::uint64_t size = 0, allocated = 0;
        std::uint32_t files = 0, folders = 0, modified = 0;
    };
    // Deepest first: a node's parent has a smaller id, so it is reached after
    // the node has passed on what it holds.
    std::map<NodeId, Added, std::greater<>> older;
    const auto add = [](Added& to, const Added& a) {
        to.size += a.size;
        to.allocated += a.allocated;
        to.files += a.files;
        to.folders += a.folders;
        to.modified = std::max(to.modified, a.modified);
    };
    // A folder's entries come one after the other: what they add to an older
    // parent is summed here before it goes into the map.
    NodeId run_parent = NO_NODE;
    Added run;
    for (std::size_t i = first; i < n; ++i) files[i] = (flags[i] & NODE_DIR) ? 0 : 1;
    for (std::size_t i = n; i-- > first;) {
        const NodeId p = parent[i];
        if (p == NO_NODE) continue;
        const bool counts_space = !(flags[i] & NODE_HARDLINK);
        const Added a{counts_space ? size[i] : 0, counts_space ? allocated[i] : 0, files[i],
                      folders[i] + ((flags[i] & NODE_DIR) ? 1u : 0u), modified[i]};
        if (p >= first) {
            size[p] += a.size;
            allocated[p] += a.allocated;
            files[p] += a.files;
            folders[p] += a.folders;
            modified[p] = std::max(modified[p], a.modified);
            continue;
        }
        // A change of parent flushes the run. If the same older parent recurs later, add sums into
        // its entry again.
        if (p != run_parent) {
            if (run_parent != NO_NODE) add(older[run_parent], run);
            run_parent = p;
            run = {};
        }
        add(run, a);
    }
    if (run_parent != NO_NODE) add(older[run_parent], run);
    std::vector<NodeId> changed;
    changed.reserve(older.size());
    while (!older.empty()) {
        // Example: new nodes 10 and 11 under older node 4, whose parent is 0. The run sums both
        // into older[4]; 4 is applied, then passes the same sum to older[0], and changed ends as
        // {4, 0}.
        const auto [node, a] = *older.begin();
        older.erase(older.begin());
        size[node] += a.size;
        allocated[node] += a.allocated;
        files[node] += a.files;
        folders[node] += a.folders;
        modified[node] = std::max(modified[node], a.modified);
        changed.push_back(node);
        if (parent[node] != NO_NODE) add(older[parent[node]], a);
    }
    return changed;
}

std::vector<NodeId> FileTree::mark_deleted(NodeId id) {
    check_node(*this, id);
    const std::uint8_t f = flags[id];
    // Space is read the same way aggregate adds it, so a hard-link name takes off no bytes but
    // still one file.
    const bool counts_space = !(f & NODE_HARDLINK);
    const std::uint64_t s = counts_space ? size[id] : 0;
    const std::uint64_t a = counts_space ? allocated[id] : 0;
    const std::uint32_t fc = files[id];
    const std::uint32_t dc = folders[id] + ((f & NODE_DIR) ? 1 : 0);
    size[id] = 0;
    allocated[id] = 0;
    files[id] = 0;
    folders[id] = 0;
    // Rows below the node keep their values; readers skip them through NODE_DELETED on this
    // ancestor, as is_live does.
    flags[id] = f | NODE_DELETED;
    std::vector<NodeId> changed;
    for (NodeId p = parent[id]; p != NO_NODE; p = parent[p]) {
        size[p] -= s;
        allocated[p] -= a;
        files[p] -= fc;
        folders[p] -= dc;
        changed.push_back(p);
    }
    return changed;
}

void FileTree::trim() {
    // Every column is shrunk except linked_names.
    parent.shrink_to_fit();
    size.shrink_to_fit();
    allocated.shrink_to_fit();
    modified.shrink_to_fit();
    files.shrink_to_fit();
    folders.shrink_to_fit();
    flags.shrink_to_fit();
    name_offset.shrink_to_fit();
    name_len.shrink_to_fit();
    names.shrink_to_fit();
    uid.shrink_to_fit();
    gid.shrink_to_fit();
    mode.shrink_to_fit();
}

std::uint64_t FileTree::memory_bytes() const {
    // The factors are the element widths: 8 + 8 + 4×5 + 2 + 1 gives the 39 bytes a node, plus the
    // pool and the optional owner columns.
    return 8 * (std::uint64_t{size.capacity()} + allocated.capacity()) +
           4 * (std::uint64_t{parent.capacity()} + modified.capacity() + files.capacity() +
                folders.capacity() + name_offset.capacity()) +
           2 * std::uint64_t{name_len.capacity()} + flags.capacity() + names.capacity() +
           sizeof(LinkedName) * std::uint64_t{linked_names.capacity()} +
           4 * (std::uint64_t{uid.capacity()} + gid.capacity()) + 2 * std::uint64_t{mode.capacity()};
}
