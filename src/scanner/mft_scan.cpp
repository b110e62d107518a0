#include "scanner/mft_scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/mountinfo.h"
#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/scan_driver.h"

namespace {

// The block device behind an NTFS file system mounted exactly at `dir`.
std::optional<std::string> ntfs_device_mounted_at(const std::string& dir) {
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return std::nullopt;
    std::optional<std::string> found;
    for (const MountEntry& m : read_mounts()) {
        if (m.mount_point != real) continue;
        struct stat st;
        const bool ntfs = m.fs_type == "ntfs" || m.fs_type == "ntfs3" || m.fs_type == "fuseblk";
        // The last mount at a point is the one seen there.
        if (ntfs && stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) found = m.source;
        else found.reset();
    }
    return found;
}

}  // namespace

std::expected<FileTree, MftFailure> scan_mft(const std::string& path, const std::string& root_name,
                                            ScanProgress& progress) {
    const auto fail = [](const MftError& e) {
        return std::unexpected(MftFailure{e.message, e.os_error == EACCES || e.os_error == EPERM});
    };
    // A mount point reads its device; a device or an image is read itself.
    std::string device = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail(MftError{std::strerror(errno), errno});
    if (S_ISDIR(st.st_mode)) {
        auto mounted = ntfs_device_mounted_at(path);
        if (!mounted) return std::unexpected(MftFailure{"not an NTFS volume", false});
        device = *mounted;
    } else if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
        return std::unexpected(MftFailure{"not an NTFS volume", false});
    }
    auto volume = open_volume(device);
    if (!volume) return fail(volume.error());
    auto layout = locate_mft(volume->fd);
    if (!layout) return fail(layout.error());
    std::uint64_t total = 0;
    for (const ReadChunk& c : layout->plan) total += c.count;
    progress.total.store(total);
    auto entries = read_and_decode(volume->fd, *layout, progress);
    if (!entries) return fail(entries.error());
    return assemble_tree(*entries, layout->bitmap, root_name, progress);
}
