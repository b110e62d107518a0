#pragma once

// The two ways every reader goes through a tree, both skipping a deleted node
// together with everything below it:
//  - for_each_live_node: every live node of a subtree in id order, which reads
//    the columns front to back (a parent's id is below its children's);
//  - walk_live: depth first, children in an order the caller chooses, with the
//    path of every node built as the walk goes (extended and cut back, never
//    rebuilt from the root).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/child_index.h"
#include "model/file_tree.h"

// Calls visit(node) for `root` and every live node below it, in id order.
template <class Visit>
void for_each_live_node(const FileTree& tree, NodeId root, Visit&& visit) {
    const std::size_t count = tree.node_count();
    if (root >= count || tree.is_deleted(root)) return;
    // inside[n - root]: n is live and below (or is) the root.
    std::vector<std::uint8_t> inside(count - root, 0);
    inside[0] = 1;
    visit(root);
    for (std::size_t n = std::size_t{root} + 1; n < count; ++n) {
        const NodeId p = tree.parent[n];
        if (p == NO_NODE || p < root || !inside[p - root] || tree.is_deleted(static_cast<NodeId>(n))) continue;
        inside[n - root] = 1;
        visit(static_cast<NodeId>(n));
    }
}

// The index's own order of a folder's children (largest first).
struct IndexOrder {
    const ChildIndex& index;
    std::span<const NodeId> operator()(NodeId node, std::vector<NodeId>&) const { return index.children_of(node); }
};

// Appends a name to a path as it is.
struct PlainName {
    void operator()(std::string& path, std::string_view name) const { path += name; }
};

// For walks that need no paths: the path stays empty.
struct NoPath {
    void operator()(std::string&, std::string_view) const {}
};

// The path's separator: none before the first name of a relative path, none
// after a root that already ends in one ("/").
inline void add_separator(std::string& path) {
    if (!path.empty() && path.back() != '/') path += '/';
}

// Depth first from `root`, whose path is `root_path`. For every live node,
// visit(node, depth, path) is called (depth 0 for the root) and returns whether
// to go below it. children(node, scratch) gives a folder's children in the
// order to visit: a span of the index, or `scratch` filled (it lives until the
// folder's children are done). append(path, name) writes a name into a path.
template <class Children, class Append, class Visit>
void walk_live(const FileTree& tree, NodeId root, std::string root_path, Children&& children, Append&& append,
               Visit&& visit) {
    if (root >= tree.node_count() || tree.is_deleted(root)) return;
    struct Open {
        std::span<const NodeId> kids;
        std::size_t next;
        std::size_t path_len;  // the folder's own path
        std::uint32_t depth;   // of its children
        std::vector<NodeId> scratch;
    };
    std::vector<Open> open;
    std::string path = std::move(root_path);
    const auto enter = [&](NodeId node, std::uint32_t depth) {
        open.push_back({{}, 0, path.size(), depth + 1, {}});
        Open& top = open.back();
        top.kids = children(node, top.scratch);
    };
    if (visit(root, std::uint32_t{0}, std::string_view(path))) enter(root, 0);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.kids.size()) {
            open.pop_back();
            continue;
        }
        // Sorted by size, a folder's children sit in no particular id order.
        if (top.next + 64 < top.kids.size()) __builtin_prefetch(&tree.flags[top.kids[top.next + 64]]);
        const NodeId c = top.kids[top.next++];
        if (tree.is_deleted(c)) continue;
        const std::uint32_t depth = top.depth;
        path.resize(top.path_len);
        add_separator(path);
        append(path, tree.name(c));
        if (visit(c, depth, std::string_view(path))) enter(c, depth);  // may move `top`
    }
}
