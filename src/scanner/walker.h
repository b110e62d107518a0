#pragma once

// The directory walk: workers of its own take folders from a shared stack.
// Listing and stat calls run outside the tree's lock; each folder's entries are
// appended in one batch under it. The workers start at one per core and grow in
// number while they wait on the disk, so a cold cache has many requests in
// flight and a warm one runs as before.

#include <string>

#include "model/file_tree.h"

#include "jobs/progress.h"
#include "scanner/scan_options.h"

// Walks the folder `path` into `tree` below the existing node `root` and waits
// for every folder task. Symbolic links are skipped, the walk never leaves the
// root's file system, and a file with several names in the tree counts its space
// once: every name but the byte-wise smallest full path gets NODE_HARDLINK.
// Folders that cannot be listed are flagged NODE_UNREADABLE. Totals are not
// computed here. Returns early, leaving a partial tree, once `cancel` is set.
// At most `options.io_threads` folders are read at once (1: one request at a
// time, for a spinning disk).
void walk_tree(FileTree& tree, NodeId root, const std::string& path, JobProgress& progress,
               const ScanOptions& options = {});
