#include "scanner/mft_scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/scan_driver.h"

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescape_mount_field(std::string_view s) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The block device behind an NTFS file system mounted exactly at `dir`.
std::optional<std::string> ntfs_device_mounted_at(const std::string& dir) {
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return std::nullopt;
    std::ifstream in("/proc/self/mountinfo");
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point options ... - fstype source super-options
        std::istringstream fields(line);
        std::string id, parent, devno, root, mount_point;
        fields >> id >> parent >> devno >> root >> mount_point;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos || unescape_mount_field(mount_point) != real) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        source = unescape_mount_field(source);
        struct stat st;
        const bool ntfs = type == "ntfs" || type == "ntfs3" || type == "fuseblk";
        // The last mount at a point is the one seen there.
        if (ntfs && stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) found = source;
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
