#include "platform/canonical_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/long_path.h"

namespace {

// Opens `path` without asking for read rights, following links as realpath
// would, at any length.
std::expected<OwnedFd, int> open_any_length(const std::string& path) {
    OwnedFd fd(open_long_path(path, O_PATH | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(errno);
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kernel's name for an open file, from /proc. It stops at PATH_MAX
// (ENAMETOOLONG), and a file that is no longer reachable has no name here.
std::expected<std::string, int> proc_path(int fd) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(link, target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    // "(unreachable)/x" outside our root, "/x (deleted)" once removed.
    if (target.empty() || target.front() != '/') return std::unexpected(ENOENT);
    return target;
}

// The name under which folder `parent` holds `child`. A mount point's entry
// carries the inode of the folder beneath the mount, so when the entries'
// numbers find nothing every folder is looked at through stat.
std::expected<std::string, int> name_in(int parent, const struct stat& child) {
    OwnedFd listing(dup(parent));
    if (!listing.valid()) return std::unexpected(errno);
    DIR* dir = fdopendir(listing.get());
    if (!dir) return std::unexpected(errno);
    listing.release();  // the stream owns it now
    std::expected<std::string, int> found = std::unexpected(ENOENT);
    for (int pass = 0; pass < 2 && !found; ++pass) {
        rewinddir(dir);
        errno = 0;
        while (const dirent* e = readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if (pass == 0 ? e->d_ino != child.st_ino : e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            struct stat st;
            if (fstatat(parent, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, child)) {
                found = std::string(name);
                break;
            }
            errno = 0;
        }
        if (!found && errno != 0) found = std::unexpected(errno);
    }
    closedir(dir);
    return found;
}

// The canonical path of an open folder. Where the kernel cannot name it (the
// path reaches PATH_MAX), its name is looked up in its parent, and so on up
// until the kernel can name an ancestor or the top is reached.
std::expected<std::string, int> folder_path(int folder) {
    std::vector<std::string> below;  // names under `top`, nearest first
    std::string top;
    OwnedFd owned;
    int cur = folder;
    for (;;) {
        struct stat st, up;
        if (fstat(cur, &st) != 0) return std::unexpected(errno);
        // Removed meanwhile: /proc would name it "... (deleted)".
        if (st.st_nlink == 0) return std::unexpected(ENOENT);
        if (auto named = proc_path(cur)) {
            top = std::move(*named);
            break;
        }
        OwnedFd parent(openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid() || fstat(parent.get(), &up) != 0) return std::unexpected(errno);
        if (same_file(st, up)) {  // the top of the tree: ".." is itself
            top.assign(1, '/');
            break;
        }
        auto name = name_in(parent.get(), st);
        if (!name) return std::unexpected(name.error());
        below.push_back(std::move(*name));
        owned = std::move(parent);
        cur = owned.get();
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        if (top.back() != '/') top += '/';
        top += *it;
    }
    return top;
}

}  // namespace

std::expected<std::string, int> canonical_path(const std::string& path) {
    auto fd = open_any_length(path);
    if (!fd) return std::unexpected(fd.error());
    struct stat st;
    if (fstat(fd->get(), &st) != 0) return std::unexpected(errno);
    if (st.st_nlink == 0) return std::unexpected(ENOENT);
    if (S_ISDIR(st.st_mode)) return folder_path(fd->get());
    // A file (a disk image read as a volume): the kernel's name, or else its
    // folder's path and its own name, when that name is the file itself and
    // not a link to it.
    if (auto named = proc_path(fd->get())) return std::move(*named);
    const std::size_t slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    auto parent = open_any_length(folder);
    if (!parent) return std::unexpected(parent.error());
    struct stat named_st;
    if (fstatat(parent->get(), leaf.c_str(), &named_st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    if (!same_file(named_st, st)) return std::unexpected(ENAMETOOLONG);
    auto folder_named = folder_path(parent->get());
    if (!folder_named) return std::unexpected(folder_named.error());
    return *folder_named + (folder_named->back() == '/' ? "" : "/") + leaf;
}
