#pragma once

// The drive bar's entries: the mounted file systems a user would call drives.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mountinfo.h"

struct DriveInfo {
    bool ok = false;           // the space query succeeded; the figures mean nothing otherwise
    std::uint64_t total = 0;   // bytes
    std::uint64_t free = 0;    // all free bytes, not the caller's quota
    std::string root;          // the mount point
};

struct DiskSpace {
    bool ok = false;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};
DiskSpace disk_space(const std::string& root);

// Mount points backed by a block device (`is_block_device` of the source) or
// by a network file system, pseudo file systems left out, each mount point
// once (the mount seen there), "/" first, then in byte order.
std::vector<std::string> drive_roots(const std::vector<MountEntry>& mounts,
                                     const std::function<bool(const std::string&)>& is_block_device);
std::vector<DriveInfo> list_drives();
