#pragma once

// The model's passes over a tree in id order, on every core: which nodes are
// live, and chunks of ids whose results come back in id order. For the
// model's own sources; it brings in oneTBB, which the model links privately.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/file_tree.h"
#include "model/tree_walk.h"

// Which nodes are live and below (or are) `root` (< node_count), indexed by
// id − root: not deleted and not inside a deleted folder. For the whole tree
// it is empty when nothing was ever deleted, the usual case, so the passes
// pay nothing.
inline std::vector<std::uint8_t> live_mask(const FileTree& tree, NodeId root = 0) {
    const std::size_t count = tree.node_count();
    if (root == 0) {
        std::uint8_t any = 0;
        for (std::size_t i = 0; i < count; ++i) any |= tree.flags[i];
        if (!(any & NODE_DELETED)) return {};
    }
    std::vector<std::uint8_t> live(count - root, 0);
    for_each_live_node(tree, root, [&](NodeId n) { live[n - root] = 1; });
    return live;
}

// Runs body(first, end, part) over the ids first .. count - 1 in chunks on
// all cores; the parts come back in id order.
template <class Part, class Body>
std::vector<Part> by_chunks(std::size_t first, std::size_t count, std::size_t grain, Body&& body) {
    if (first >= count) return {};
    const std::size_t chunks = (count - first + grain - 1) / grain;
    std::vector<Part> parts(chunks);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t c = r.begin(); c != r.end(); ++c) {
            const std::size_t lo = first + c * grain;
            body(static_cast<NodeId>(lo), static_cast<NodeId>(std::min(count, lo + grain)), parts[c]);
        }
    });
    return parts;
}
