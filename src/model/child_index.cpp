#include "model/child_index.h"

#include <algorithm>

ChildIndex ChildIndex::build(const FileTree& tree) {
    const std::size_t n = tree.node_count();
    ChildIndex index;
    index.offsets.assign(n + 1, 0);
    // Counts go one slot ahead so the prefix sum lands directly on the offsets.
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId p = tree.parent[i];
        if (p != NO_NODE) ++index.offsets[p + 1];
    }
    for (std::size_t i = 0; i < n; ++i) index.offsets[i + 1] += index.offsets[i];
    index.children.resize(index.offsets[n]);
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
    if (last - first < 2) return;
    std::sort(first, last, [&](NodeId a, NodeId b) { return tree.size[a] > tree.size[b]; });
}

void ChildIndex::sort_all_by_size(const FileTree& tree) {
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
        if (name.empty()) continue;
        std::optional<NodeId> found;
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
