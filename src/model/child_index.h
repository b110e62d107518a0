#pragma once

// The children of every node as one flat array grouped by parent, so a tree of
// millions of folders needs no per-folder allocation: 8 bytes a node.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_tree.h"
#include "model/measure.h"

struct ChildIndex {
    std::vector<std::uint32_t> offsets;  // node count + 1 entries
    std::vector<NodeId> children;        // every node but the root, grouped by parent
    // The measure every group is sorted by, largest first; none while the
    // groups are in id order (as build leaves them). A reader measuring by
    // another sorts a folder's children itself.
    std::optional<Measure> order;

    // Counting sort by parent: each group comes out in increasing id order.
    static ChildIndex build(const FileTree& tree);

    std::span<const NodeId> children_of(NodeId id) const {
        return std::span<const NodeId>(children).subspan(offsets[id], offsets[id + 1] - offsets[id]);
    }
    // Largest first by `measure`; the order among equal sizes is not defined.
    void sort_all_by_size(const FileTree& tree, Measure measure = Measure::Apparent);
    // One folder's children again in the index's order, after their sizes
    // changed (largest first by `order`, apparent size when it has none).
    void sort_children_by_size(NodeId id, const FileTree& tree);
    // A folder read again in place: its children become those of `fresh`'s
    // root, and the nodes appended to the tree since (from `first_new` on,
    // fresh's nodes 1, 2, ... in order) get fresh's groups, with every id of
    // fresh carried over (0 is `folder`, k is first_new + k - 1). The old
    // children, deleted by then, are no one's children any more. Costs one
    // move of the groups after the folder's, not a rebuild and sort.
    void replace_below(NodeId folder, const ChildIndex& fresh, NodeId first_new);
};

// The live node at `relative` below the root ("a/b/c", names joined by "/";
// empty for the root itself).
std::optional<NodeId> find_relative(const FileTree& tree, const ChildIndex& index, std::string_view relative);
// What find_relative takes to find `node` again: its names below the root
// joined by "/", empty for the root.
std::string relative_path(const FileTree& tree, NodeId node);
