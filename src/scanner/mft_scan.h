#pragma once

// Reading a whole NTFS volume through its Master File Table instead of walking
// its folders.

#include <expected>
#include <string>

#include "model/file_tree.h"

#include "jobs/progress.h"
#include "scanner/scan_options.h"

struct MftFailure {
    std::string message;
    // The volume exists but opening it was refused: rights would make it work.
    bool denied = false;
    // When denied: the block device to open with those rights, links
    // resolved (the privileged opener follows none).
    std::string device;
    // The volume holds NTFS (mounted as NTFS, or its boot sector says so): a
    // failure to read it is worth telling, not only a cue to walk instead.
    bool ntfs = false;
};

// Reads the volume behind `path` when it is one NTFS can be read from: the
// mount point of an NTFS file system on a block device, a block device, or an
// image file. Everything else is "not an NTFS volume". On success `total`,
// `done` and `bytes` of the progress are set and the root is named `root_name`.
// The exclude rules apply as in a walk; the cache tag is the walk's alone
// (reading tag files' contents is what this reader avoids). Cancelled with
// the progress's `keep_partial`, it gives the tree of the records read, its
// root flagged NODE_UNREADABLE | NODE_NOT_READ; with `options.feed`, it
// publishes such trees as it reads.
// `opened` (>= 0): a descriptor of the block device behind `path` opened
// already, by the privileged opener: read through it instead of opening the
// device here. It must be the device `path` is or is mounted from, else the
// scan fails; the caller keeps it open and owns it.
std::expected<FileTree, MftFailure> scan_mft(const std::string& path, const std::string& root_name,
                                            JobProgress& progress, const ScanOptions& options = {},
                                            int opened = -1);
