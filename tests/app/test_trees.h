#pragma once

// Scan views built in memory, so node ids and sizes are known exactly.

#include <functional>

#include "app/scan_view.h"
#include "scanner/scan_options.h"

// `fill` pushes nodes under the root "/r" (node 0). The view measures by
// `measure`; the index is sorted by apparent size, as a scan for ombrel-scan's
// outputs is, and the root's types come with it, as a scan's do.
inline ScanView view_of(const std::function<void(FileTree&)>& fill, const char* root = "/r",
                        Measure measure = Measure::Disk) {
    ScanOutcome out;
    out.tree.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    fill(out.tree);
    out.tree.aggregate();
    out.index = ChildIndex::build(out.tree);
    out.index.sort_all_by_size(out.tree);
    out.root_extensions = extension_stats(out.tree, out.index, 0);  // as a scan hands them over
    return make_scan_view(std::move(out), measure);
}

// A real walk of a folder, whatever engine the machine would choose.
inline ScanOptions walk_options() {
    ScanOptions options;
    options.engine = ScanEngine::Walk;
    return options;
}
