#pragma once

// The directory walk: workers of its own take folders from a shared stack.
// Listing and stat calls run outside the tree's lock; each folder's entries are
// appended in one batch under it. The workers start at one per core and grow in
// number while they wait on the disk, so a cold cache has many requests in
// flight and a warm one runs as before.

#include <cstdint>
#include <string>
#include <vector>

#include "model/file_tree.h"

#include "jobs/progress.h"
#include "scanner/scan_options.h"

// Walks the folder `path` into `tree` below the existing node `root` and waits
// for every folder task. Symbolic links are skipped, the walk never leaves the
// root's file system, and a file with several names in the tree counts its space
// once: every name but the byte-wise smallest full path gets NODE_HARDLINK.
// Folders that cannot be listed, or that are not found again as the folder
// listed (renamed or removed since, or another folder at the name), are flagged
// NODE_UNREADABLE: never stored as empty. Totals are not computed here.
// Returns early, leaving a partial tree, once `cancel` is set: the folders it
// never read are flagged NODE_UNREADABLE | NODE_NOT_READ (while it runs, a
// folder waiting to be read carries NODE_NOT_READ alone). Returns whether
// every folder was read. At most `options.io_threads` folders are read at once
// (1: one request at a time, for a spinning disk). With `options.feed`,
// snapshots of what it has read are published as it goes.
bool walk_tree(FileTree& tree, NodeId root, const std::string& path, JobProgress& progress,
               const ScanOptions& options = {});

// What reading one item of an earlier walk again found (walk_below).
enum class ReadAgain : std::uint8_t {
    Read,        // the tree holds it
    Gone,        // nothing is there now, or a symbolic link, which a walk leaves out
    Unreadable,  // it could not be reached or opened
};
struct ReadBelow {
    ReadAgain state = ReadAgain::Read;
    int error = 0;  // what kept it from being read (errno)
    // The own modification times of the scanned folder and of every folder
    // on the way down to the item's parent, the scanned folder first; as
    // many as could be read.
    std::vector<std::uint32_t> own_modified;
};

// Reads the item at `relative` (names joined by "/") below the scanned folder
// `root_path` into the empty `tree`, whose root becomes the item (named by
// its last name), as a walk of `root_path` would read it: reached one name at
// a time without following a link or, unless mounts are crossed, leaving the
// mount of `root_path`; a folder walked as walk_tree walks, its exclude rules
// matched against paths below `root_path`; a file listed as its parent's
// listing would list it. Totals are not computed here.
ReadBelow walk_below(FileTree& tree, const std::string& root_path, const std::string& relative, JobProgress& progress,
                     const ScanOptions& options);
