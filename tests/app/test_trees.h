#pragma once

// Scan views built in memory, so node ids and sizes are known exactly.

#include <functional>

#include "app/scan_view.h"
#include "scanner/scan_options.h"

// `fill` pushes nodes under the root "/r" (node 0).
inline ScanView view_of(const std::function<void(FileTree&)>& fill, const char* root = "/r") {
    ScanOutcome out;
    out.tree.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    fill(out.tree);
    out.tree.aggregate();
    out.index = ChildIndex::build(out.tree);
    out.index.sort_all_by_size(out.tree);
    return make_scan_view(std::move(out));
}

// A real walk of a folder, whatever engine the machine would choose.
inline ScanOptions walk_options() {
    ScanOptions options;
    options.engine = ScanEngine::Walk;
    return options;
}
