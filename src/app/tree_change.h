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
    // A file's space moved to another of its names elsewhere (the one that
    // counted it went): totals by type outside the subtree changed too.
    bool links_moved = false;
};

// A folder read again in place (a refresh): its old subtree left, marked
// deleted, and the fresh one is the nodes from `first_new` on, below the same
// node, which keeps its id. Its totals by type before and after (none where
// they could not be counted cheaply: totals by type are then counted afresh).
struct SubtreeGrafted {
    NodeId node = 0;
    NodeId first_new = 0;
    std::optional<std::vector<ExtStat>> old_types;
    std::optional<std::vector<ExtStat>> new_types;
    bool links_moved = false;  // as SubtreeRemoved's
};

struct TreeChange {
    // The tree's generation before and after: a cache built at `before` can
    // be corrected to `after`; an older one is rebuilt anyway.
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::variant<SubtreeRemoved, SubtreeGrafted> what;
};
