/*
 * Keeps, for each node, the ids of its children in one array grouped by parent, with offsets[id]
 * to offsets[id + 1] bounding the group of id. build makes the groups in id order;
 * sort_all_by_size records a measure in `order` and sorts every group by it, and
 * sort_children_by_size re-sorts one group by that same measure. replace_below splices a
 * separately built index for one re-read folder into this one without a rebuild. find_relative and
 * relative_path turn nodes into "/"-joined name paths and back.
 */
#include "model/child_index.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for the nodes a refresh appends: untouched, it costs address space
// only, and a first refresh then moves no array to new memory (for ten
// million nodes, 40 MB to copy and fault in).
std::size_t with_room(std::size_t count) { return count + count / 16; }

// Grows by at least a sixteenth of the current capacity, so repeated grafts reserve rarely; a
// count within capacity reserves nothing.
template <class T>
void reserve_growing(std::vector<T>& v, std::size_t count) {
    if (count > v.capacity()) v.reserve(std::max(count, with_room(v.capacity())));
}

}  // namespace

ChildIndex ChildIndex::build(const FileTree& tree) {
    const std::size_t n = tree.node_count();
    ChildIndex index;
    index.offsets.reserve(with_room(n + 1));
    // The extra room reserved above is kept by assign, which reuses existing capacity.
    index.offsets.assign(n + 1, 0);
    // Counts go one slot ahead so the prefix sum lands directly on the offsets.
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId p = tree.parent[i];
        if (p != NO_NODE) ++index.offsets[p + 1];
    }
    // Example: nodes 1 and 2 under 0 and node 3 under 1 count to [0,2,1,0,0], and the sum gives
    // [0,2,3,3,3], so group 0 is slots 0..2 and group 1 is slot 2.
    for (std::size_t i = 0; i < n; ++i) index.offsets[i + 1] += index.offsets[i];
    index.children.reserve(with_room(index.offsets[n]));
    index.children.resize(index.offsets[n]);
    // One write cursor per group, starting at its offset; ascending i fills each group in id
    // order.
    std::vector<std::uint32_t> next(index.offsets.begin(), index.offsets.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId p = tree.parent[i];
        if (p != NO_NODE) index.children[next[p]++] = static_cast<NodeId>(i);
    }
    return index;
}

void ChildIndex::sort_children_by_size(NodeId id, const FileTree& tree) {
    check_node(tree, id);
    const auto first = children.begin() + offsets[id];
    const auto last = children.begin() + offsets[id + 1];
    // Groups of zero or one child are already sorted, and the sizes are not fetched for them.
    if (last - first < 2) return;
    const PodArray<std::uint64_t>& sizes = measured(tree, order.value_or(Measure::Apparent));
    std::sort(first, last, [&](NodeId a, NodeId b) { return sizes[a] > sizes[b]; });
}

void ChildIndex::sort_all_by_size(const FileTree& tree, Measure measure) {
    // Set before sorting, because sort_children_by_size reads `order` to choose the sizes.
    order = measure;
    const std::size_t n = tree.node_count();
    for (std::size_t i = 0; i < n; ++i) {
        if (offsets[i + 1] - offsets[i] >= 2) sort_children_by_size(static_cast<NodeId>(i), tree);
    }
}

std::optional<NodeId> find_relative(const FileTree& tree, const ChildIndex& index, std::string_view relative) {
    NodeId node = 0;
    while (!relative.empty()) {
        const std::size_t cut = relative.find('/');
        const std::string_view name = relative.substr(0, cut);
        relative = cut == std::string_view::npos ? std::string_view() : relative.substr(cut + 1);
        // Skipping empty names lets "a//b", "/a" and "a/" find the same node as "a/b" and "a".
        if (name.empty()) continue;
        std::optional<NodeId> found;
        // A linear scan of one group; deleted nodes are passed over, so a live node with the same
        // name is still found.
        for (NodeId child : index.children_of(node))
            if (!tree.is_deleted(child) && tree.name(child) == name) {
                found = child;
                break;
            }
        if (!found) return std::nullopt;
        node = *found;
    }
    return node;
}

std::string relative_path(const FileTree& tree, NodeId node) {
    check_node(tree, node);
    std::vector<NodeId> chain;
    // The root, the only node without a parent, stays out of the chain, so its own path is empty.
    for (NodeId n = node; tree.parent[n] != NO_NODE; n = tree.parent[n]) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += tree.name(*it);
    }
    return path;
}

void ChildIndex::replace_below(NodeId folder, const ChildIndex& fresh, NodeId first_new) {
    // The fresh nodes must have been appended right at the end of this index's nodes, and the
    // folder must be one of the old nodes.
    if (first_new != offsets.size() - 1 || folder >= first_new) {
        std::fprintf(stderr, "ombrel: graft below node %u at %u into an index of %zu nodes\n", folder, first_new,
                     offsets.size() - 1);
        std::abort();
    }
    const auto carried = [&](NodeId k) { return k == 0 ? folder : first_new + k - 1; };
    const std::size_t old_nodes = offsets.size() - 1;
    const std::size_t a = offsets[folder], b = offsets[folder + 1];
    const auto kids = fresh.children_of(0);
    const std::size_t m = kids.size();
    const std::size_t tail = children.size() - b;
    const std::size_t fresh_nodes = fresh.offsets.size() - 1;
    const std::size_t from = fresh.offsets[1];
    reserve_growing(children, children.size() - (b - a) + m + (fresh.children.size() - from));
    reserve_growing(offsets, old_nodes + fresh_nodes);
    // The folder's group takes m slots instead of b - a; the groups after it move.
    if (m > b - a) children.resize(children.size() + (m - (b - a)));
    if (tail > 0) std::memmove(children.data() + a + m, children.data() + b, tail * sizeof(NodeId));
    if (m < b - a) children.resize(children.size() - ((b - a) - m));
    for (std::size_t i = 0; i < m; ++i) children[a + i] = carried(kids[i]);
    // Wraps like the signed difference it stands for.
    const auto shift = static_cast<std::uint32_t>(m) - static_cast<std::uint32_t>(b - a);
    // offsets[folder] stays; only the folder's end and every later offset move.
    for (std::size_t i = std::size_t{folder} + 1; i <= old_nodes; ++i) offsets[i] += shift;
    // The new nodes' groups follow in id order, as fresh holds them.
    for (std::size_t i = from; i < fresh.children.size(); ++i) children.push_back(carried(fresh.children[i]));
    // Fresh node k becomes node first_new + k - 1; its group starts where the previous one ended,
    // so each new offset is the previous one plus the size of k's group in fresh.
    for (std::size_t k = 1; k < fresh_nodes; ++k)
        offsets.push_back(offsets.back() + (fresh.offsets[k + 1] - fresh.offsets[k]));
}
