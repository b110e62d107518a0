#pragma once

// The directory walk: one task per folder on the shared work-stealing pool.
// Listing and stat calls run outside the tree's lock; each folder's entries are
// appended in one batch under it.

#include <string>

#include "model/file_tree.h"

struct ScanProgress;

// Walks the folder `path` into `tree` below the existing node `root` and waits
// for every folder task. Symbolic links are skipped, the walk never leaves the
// root's file system, and a file with several names in the tree counts its space
// once: every name but the byte-wise smallest full path gets NODE_HARDLINK.
// Folders that cannot be listed are flagged NODE_UNREADABLE. Totals are not
// computed here. Returns early, leaving a partial tree, once `cancel` is set.
void walk_tree(FileTree& tree, NodeId root, const std::string& path, ScanProgress& progress);
