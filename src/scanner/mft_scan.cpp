#include "scanner/mft_scan.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/mountinfo.h"
#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "jobs/progress.h"
#include "scanner/scan_feed.h"

namespace {

// fuseblk serves any FUSE file system on a block device; ntfs-3g is the one
// that answers its own attribute query.
bool ntfs3g_mount(const std::string& dir) {
    std::uint32_t attributes = 0;
    return getxattr(dir.c_str(), "system.ntfs_attrib", &attributes, sizeof attributes) >= 0;
}

bool ntfs_mount(const MountEntry& m) {
    return m.fs_type == "ntfs" || m.fs_type == "ntfs3" || (m.fs_type == "fuseblk" && ntfs3g_mount(m.mount_point));
}

// The block device behind a whole NTFS file system mounted exactly at `dir`.
// A bind mount of one of its folders is not the whole volume: it is walked.
std::optional<std::string> ntfs_device_mounted_at(const std::string& dir) {
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return std::nullopt;
    std::optional<std::string> found;
    for (const MountEntry& m : read_mounts()) {
        if (m.mount_point != real) continue;
        struct stat st;
        // The last mount at a point is the one seen there.
        if (m.root == "/" && ntfs_mount(m) && stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            found = m.source;
        else found.reset();
    }
    return found;
}

// Whether a device this process may not read is known to hold NTFS: mounted
// as NTFS somewhere, or so recorded by udev. Rights are offered only then.
// Told by device number: the path given and the mount's source may be
// different names (links) of one device.
bool known_ntfs_device(const struct stat& st) {
    for (const MountEntry& m : read_mounts()) {
        struct stat source;
        if (ntfs_mount(m) && stat(m.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode) &&
            source.st_rdev == st.st_rdev)
            return true;
    }
    std::ifstream udev("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                       std::to_string(minor(st.st_rdev)));
    for (std::string line; std::getline(udev, line);)
        if (line == "E:ID_FS_TYPE=ntfs") return true;
    return false;
}

bool is_denied(int err) { return err == EACCES || err == EPERM; }

// What the opener is asked to open: the device with every link resolved
// (/dev/mapper names and /dev/disk/by-* are links), as this user sees it.
std::string resolved_device(const std::string& device) {
    char real[PATH_MAX];
    return realpath(device.c_str(), real) ? std::string(real) : device;
}

// A descriptor handed in for `device` is used only if it reads that very
// device: the volume mounted at a path may have changed since it was opened.
std::expected<void, MftFailure> check_given_volume(int fd, const std::string& device) {
    struct stat given {}, wanted {};
    if (fstat(fd, &given) != 0) return std::unexpected(MftFailure{std::strerror(errno), false, {}});
    if (stat(device.c_str(), &wanted) != 0) return std::unexpected(MftFailure{std::strerror(errno), false, {}});
    if (!S_ISBLK(given.st_mode) || !S_ISBLK(wanted.st_mode) || given.st_rdev != wanted.st_rdev)
        return std::unexpected(MftFailure{"the device opened is not " + device, false, {}});
    return {};
}

}  // namespace

std::expected<FileTree, MftFailure> scan_mft(const std::string& path, const std::string& root_name,
                                            JobProgress& progress, const ScanOptions& options, int opened) {
    // Only a volume known to be NTFS that refused us for lack of rights makes
    // the rights worth asking for.
    bool ntfs_known = false;
    std::string device = path;
    const auto fail = [&](const MftError& e) {
        const bool denied = ntfs_known && is_denied(e.os_error);
        return std::unexpected(
            MftFailure{e.message, denied, denied ? resolved_device(device) : std::string(), ntfs_known});
    };
    // A mount point reads its device; a device or an image is read itself.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::unexpected(MftFailure{std::strerror(errno), false, {}});
    if (S_ISDIR(st.st_mode)) {
        auto mounted = ntfs_device_mounted_at(path);
        if (!mounted) return std::unexpected(MftFailure{"not an NTFS volume", false, {}});
        device = *mounted;
        ntfs_known = true;
    } else if (S_ISBLK(st.st_mode)) {
        ntfs_known = known_ntfs_device(st);
    } else if (!S_ISREG(st.st_mode)) {
        return std::unexpected(MftFailure{"not an NTFS volume", false, {}});
    }
    OwnedFd own;
    int fd = opened;
    if (opened >= 0) {
        if (auto checked = check_given_volume(opened, device); !checked) return std::unexpected(checked.error());
    } else {
        auto volume = open_volume(device);
        if (!volume) return fail(volume.error());
        own = std::move(*volume);
        fd = own.get();
    }
    auto layout = locate_mft(fd);
    if (!layout) {
        ntfs_known = ntfs_known || has_ntfs_signature(fd);
        return fail(layout.error());
    }
    ntfs_known = true;  // its boot sector says so
    std::uint64_t total = 0;
    for (const ReadChunk& c : layout->plan) total += c.count;
    progress.total.store(total);
    // Records come in record order, not folder by folder: a snapshot is the
    // tree of the records read so far, built afresh, each folder with what of
    // it has been read.
    std::optional<SnapshotPublisher> live;
    if (options.feed)
        live.emplace(SnapshotPublisher{.feed = options.feed,
                                       .paths_on_disk = S_ISDIR(st.st_mode),
                                       .used_mft = true,
                                       .order = options.index_order});
    const auto after_chunk = [&](const MftEntries& read) {
        if (!live || !snapshot_due(*live)) return;
        JobProgress quiet;  // assembling a snapshot is no progress of the scan's
        // A snapshot that cannot be assembled is skipped: the finished tree
        // reports why.
        if (auto partial = assemble_tree(read, layout->bitmap, root_name, quiet, options.exclude.get()))
            publish_built(*live, std::move(*partial));
    };
    auto entries = read_and_decode(fd, *layout, progress, nullptr, after_chunk);
    if (!entries) return fail(entries.error());
    auto tree = assemble_tree(*entries, layout->bitmap, root_name, progress, options.exclude.get());
    if (!tree) return fail(tree.error());
    // Which folders lack records read later cannot be told: the whole
    // volume's contents are said to be incomplete (stopped before the root
    // folder's record, it is all there is).
    if (entries->cut_short) {
        if (tree->node_count() == 0) tree->push_node(NO_NODE, root_name, 0, 0, 0, NODE_DIR);
        tree->flags[0] |= NODE_UNREADABLE | NODE_NOT_READ;
    }
    return std::move(*tree);
}
