#pragma once

// Reading a whole NTFS volume through its Master File Table instead of walking
// its folders.

#include <expected>
#include <string>

#include "model/file_tree.h"

struct ScanProgress;

struct MftFailure {
    std::string message;
    // The volume exists but opening it was refused: rights would make it work.
    bool denied = false;
};

std::expected<FileTree, MftFailure> scan_mft(const std::string& path, ScanProgress& progress);
