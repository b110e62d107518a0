#pragma once

// What changed since a snapshot, laid over a scan of the same root: every
// node's change in bytes (a file its own, a folder the sum below it) and, for
// folders, how many files below were added, removed or modified. A removed
// file has no node: it counts at its deepest folder that still exists.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "insights/snapshot.h"
#include "jobs/job.h"
#include "model/child_index.h"
#include "model/file_tree.h"

// What happened to one file.
enum class NodeChange : std::uint8_t { None, Added, Modified };

// The files below one folder that changed.
struct FolderChange {
    std::uint64_t added_bytes = 0;
    std::uint64_t removed_bytes = 0;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    std::uint32_t modified = 0;
};

// A change in bytes as the overlay holds one: beyond 64 bits, the nearest it can.
std::int64_t clamp_delta(__int128 delta);
// What the files there before and still there add to `net`, a folder's
// change: the net change less what was added and removed.
std::int64_t modified_bytes(const FolderChange& change, std::int64_t net);

struct ChangeOverlay {
    // Per node, indexed by NodeId: after - before in bytes. Unchanged files 0.
    std::vector<std::int64_t> delta;
    // Per node: files only; folders are None.
    std::vector<NodeChange> change;
    // Folders with a change below them, ascending ids, and their counts.
    std::vector<NodeId> changed_folders;
    std::vector<FolderChange> folder_changes;
    FolderChange total;  // the whole tree
    std::int64_t net = 0;

    // Null for a folder with no change below.
    const FolderChange* folder(NodeId id) const;
    std::uint64_t memory_bytes() const;
};

// The overlay of `rows` (a comparison of this tree with a snapshot of its
// root, keys relative to the root). `progress.cancel` stops it (an error).
// The sizes come from outside: a change, or a sum of them, that does not fit
// 64 signed bits refuses the overlay rather than show a figure that wrapped.
std::expected<ChangeOverlay, std::string> change_overlay(const FileTree& tree, const ChildIndex& index,
                                                         const std::vector<DiffRow>& rows, JobProgress& progress);

// One line of the headless report per folder down to `depth` (the root is 0).
struct FolderChangeLine {
    std::int64_t net = 0;
    FolderChange change;
    NodeId node = 0;
};
// Folders with a change, down to `depth`, largest absolute net change first.
std::vector<FolderChangeLine> folder_change_lines(const FileTree& tree, const ChangeOverlay& overlay,
                                                  std::uint32_t depth);
