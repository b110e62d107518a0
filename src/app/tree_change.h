#pragma once

// What changed in a scan's tree, told to every panel of the scan so each
// corrects its own memory of the tree (its cached rows, lists, totals) in its
// own function instead of building everything again. A new way for the tree
// to change is one more record here and one more case in each panel.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "model/file_tree.h"
#include "model/file_types.h"

// A subtree that left the disk (moved to the trash): the totals it took from
// its ancestors, and its files' totals by type, counted before it went (none
// when they could not be: totals by type are then counted afresh).
struct SubtreeRemoved {
    NodeId node = 0;
    NodeId parent = NO_NODE;
    std::uint64_t size = 0;
    std::optional<std::vector<ExtStat>> types;
};

struct TreeChange {
    // The tree's generation before and after: a cache built at `before` can
    // be corrected to `after`; an older one is rebuilt anyway.
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::variant<SubtreeRemoved> what;
};
