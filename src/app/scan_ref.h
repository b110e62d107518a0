#pragma once

// Which scan, which tree, which node: how the trash question, its task, the
// analysis results, the search and the change overlay all name what they are
// about. A scan has a key of its own, given when its source is first asked
// for and kept across rescans; its tree changes with each rescan, and a node
// id means something only in the tree it was taken from.

#include <cstdint>
#include <memory>

#include "model/file_tree.h"
#include "model/scan_data.h"

using ScanKey = std::uint64_t;
inline constexpr ScanKey NO_SCAN = 0;

struct ScanRef {
    ScanKey scan = NO_SCAN;
    std::weak_ptr<const ScanData> data;
    NodeId node = 0;
};
