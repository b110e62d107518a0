#pragma once

// The mounted file systems as the kernel lists them in /proc/self/mountinfo.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    std::string mount_point;  // unescaped
    std::string fs_type;      // "ext4", "fuseblk", "nfs4", ...
    std::string source;       // "/dev/sda1", "server:/export", ...
    std::string root;         // the folder of the file system mounted here: "/" for all of it
    std::uint64_t id = 0;     // the mount id, as statx's STATX_MNT_ID gives it
};

// One entry per line, in the kernel's order (later mounts over earlier ones).
std::vector<MountEntry> parse_mountinfo(std::string_view text);
// This process's mounts; empty when they cannot be read.
std::vector<MountEntry> read_mounts();
