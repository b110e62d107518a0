#pragma once

// Trees built in memory, so node ids and sizes are known exactly.

#include <functional>

#include "model/child_index.h"
#include "model/file_tree.h"

// `fill` pushes nodes under the root (node 0); the totals are rolled up.
inline FileTree list_tree(const std::function<void(FileTree&)>& fill, const char* root = "/r") {
    FileTree t;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    fill(t);
    t.aggregate();
    return t;
}

inline ChildIndex sorted_index(const FileTree& t) {
    ChildIndex index = ChildIndex::build(t);
    index.sort_all_by_size(t);
    return index;
}
