#pragma once

// A folder of a finished tree read again in place (a refresh). Its old
// subtree leaves as a move to the trash leaves it (marked deleted, kept in the
// columns), the fresh one is appended below the same node, so the folder keeps
// its id and parents stay below their children's ids. Every total above it is
// then what a fresh scan of the whole tree would give: sizes and counts by
// the difference, the newest times worked out again (a folder that lost its
// newest file is older now), and a file with several names still counts its
// space once, at the byte-wise smallest full path of the names now in the tree.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/child_index.h"
#include "model/file_tree.h"

struct GraftResult {
    NodeId first_new = 0;  // the fresh nodes below the folder: first_new .. node_count() - 1
    // A file's space moved from one of its names to another (one inside the
    // folder linked from outside it): totals by type changed beyond what the
    // folder held, so lists of them are counted afresh.
    bool links_moved = false;
};

// Puts `fresh` (the folder as read again, aggregated; its root stands for the
// folder, whose own name stays) in place of everything below `folder`.
// `fresh_index` is fresh's index, sorted largest first. `own_modified` holds
// the ancestors' own modification times read with it, the root first; an
// ancestor past its end keeps its own time as the tree knew it. None, and
// nothing changed, when the tree has no room for the fresh nodes.
std::optional<GraftResult> graft_subtree(FileTree& tree, ChildIndex& index, NodeId folder, const FileTree& fresh,
                                         const ChildIndex& fresh_index, std::span<const std::uint32_t> own_modified);

// The folder is gone from the disk: it leaves as a deleted item does, and the
// times and hard-link names above it are made right as graft_subtree makes
// them. Returns the changed ancestors, nearest first, as FileTree::mark_deleted
// does; `links_moved` is set as GraftResult's.
std::vector<NodeId> remove_vanished(FileTree& tree, ChildIndex& index, NodeId folder,
                                    std::span<const std::uint32_t> own_modified, bool& links_moved);
