#pragma once

// Files of a scanned folder with identical contents: equal size from the scan,
// then equal SHA-256, then equal bytes. Reads only; never changes a file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "model/file_tree.h"

// Groups name the files by their nodes in the tree searched: a report is only
// read beside that tree, which gives the paths when they are shown or written.
struct DuplicateGroup {
    std::vector<NodeId> nodes;  // in the order they joined the group
    std::uint64_t size = 0;     // of each file
};

struct DuplicateReport {
    std::vector<DuplicateGroup> groups;  // most reclaimable bytes first
    std::uint64_t skipped = 0;           // failed checks, reads and comparisons
    std::uint64_t hard_links_skipped = 0;
    bool cancelled = false;              // groups are then partial
    double hash_seconds = 0;             // hashing time summed over threads, for benchmarks
};

// Hashes the files of one size, or of a run of sizes small enough to be held in
// memory together, on the shared pool, one file per core; held files are
// compared byte by byte from memory, the others by reading them again. Groups,
// counts and their order are those of a one-file-at-a-time search (only the
// number of files cut short by cancelling can be one per core). The job's `cancel` is checked
// before every file and every 64 KiB read; `bytes` counts hashed bytes, `done` the files hashed
// out of `total`, those sharing their size with another. A name is dropped as a further
// hard link only when it and the name kept are one file with both open at once.
// `before_size`, when given, is called with each size just before its files
// are opened, so a test can change the disk at a known point of the search.
DuplicateReport run_duplicate_search(const FileTree& tree, JobProgress& progress,
                                     const std::function<void(std::uint64_t size)>& before_size = {});

// Bytes freed by keeping one file of the group, in 128-bit arithmetic.
unsigned __int128 reclaimable_bytes(const DuplicateGroup& group);

// The group's full paths in `tree`, the tree it was found in, in its order.
std::vector<std::string> group_paths(const FileTree& tree, const DuplicateGroup& group);
