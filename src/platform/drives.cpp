/*
 * Picks the mounts shown as drives and reports each one's size and free space. drive_roots decides
 * from the mount table alone, taking the block-device test as a parameter; list_drives gives it a
 * stat-based test, then queries the space of each mount point.
 */
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <map>

namespace {

// Exact match only: a FUSE mount counts just for the two types listed.
bool is_network_fs(std::string_view type) {
    static constexpr std::string_view NETWORK[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                                   "ceph", "glusterfs", "fuse.sshfs", "9p", "davfs", "fuse.davfs2"};
    return std::find(std::begin(NETWORK), std::end(NETWORK), type) != std::end(NETWORK);
}

}  // namespace

DiskSpace disk_space(const std::string& root) {
    struct statvfs s;
    if (statvfs(root.c_str(), &s) != 0) return {};
    // Block counts are in fragment units: 1000 blocks with f_frsize 4096 give 4096000 bytes.
    return {true, static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize, static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize};
}

std::vector<std::string> drive_roots(const std::vector<MountEntry>& mounts,
                                     const std::function<bool(const std::string&)>& is_block_device) {
    // A later mount at the same point hides the earlier one.
    std::map<std::string, bool> seen;
    // Assignment overwrites, so the last entry at a point decides: a tmpfs mounted over a disk's
    // mount point hides it.
    for (const MountEntry& m : mounts)
        seen[m.mount_point] = is_network_fs(m.fs_type) || (m.source.starts_with("/") && is_block_device(m.source));
    std::vector<std::string> roots;
    for (const auto& [point, drive] : seen)
        if (drive) roots.push_back(point);
    // std::map already orders by bytes; "/" sorts first of all absolute paths.
    return roots;
}

std::vector<DriveInfo> list_drives() {
    const auto roots = drive_roots(read_mounts(), [](const std::string& source) {
        struct stat st;
        return stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    });
    std::vector<DriveInfo> drives;
    for (const std::string& root : roots) {
        const DiskSpace space = disk_space(root);
        drives.push_back({space.ok, space.total, space.free, root});
    }
    return drives;
}
