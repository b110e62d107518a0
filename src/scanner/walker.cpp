#include "scanner/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include <tbb/task_group.h>

#include "scanner/scan_driver.h"

namespace {

// Entries below the root are opened without following a final symbolic link, so
// a folder swapped for a link between listing and opening is not followed.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The root may itself be given through a link (a user's path often is).
constexpr int ROOT_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct Entry {
    std::uint64_t size;
    std::uint64_t allocated;
    ino_t inode;
    std::uint32_t modified;
    std::uint32_t name_offset;  // into the task's name buffer
    std::uint16_t name_len;
    bool is_folder;
    bool has_other_names;  // a non-folder with more than one link
};

struct LinkedName {
    ino_t inode;
    NodeId node;
};

struct Walk {
    FileTree& tree;
    ScanProgress& progress;
    NodeId root;
    dev_t device = 0;  // written by the root task before it spawns anything
    std::mutex tree_mutex{};
    std::vector<LinkedName> linked{};  // guarded by tree_mutex
    // Descriptors opened by a parent for sub-folders that have not run yet. A
    // folder opened relative to its parent costs one name lookup instead of one
    // per component of its full path; the budget keeps a wide folder from
    // exhausting the process's descriptors (past it, children open by path).
    std::atomic<int> spare_descriptors{256};
    tbb::task_group tasks{};
};

// Per worker thread, reused from folder to folder: no allocation per entry.
struct Scratch {
    std::vector<Entry> entries;
    std::string names;
    alignas(8) char listing[64 * 1024];
};

std::uint32_t unix_seconds(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    if (t.tv_sec > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(t.tv_sec);
}

// open() refuses paths of PATH_MAX bytes or more. Such a folder is reached in
// steps, each a run of whole components short enough to open relative to the
// previous step's descriptor.
int open_long_path(const std::string& path, int last_flags) {
    std::size_t start = 0;
    int dir = AT_FDCWD;
    while (start < path.size()) {
        std::size_t end = path.size();
        if (end - start >= PATH_MAX) {
            end = path.rfind('/', start + PATH_MAX - 1);
            if (end == std::string::npos || end <= start) {
                if (dir != AT_FDCWD) close(dir);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const std::string piece = path.substr(start, end - start);
        const bool last = end >= path.size();
        const int next = openat(dir, piece.c_str(), last ? last_flags : ROOT_FLAGS);
        const int saved = errno;
        if (dir != AT_FDCWD) close(dir);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        dir = next;
        start = end;
        while (start < path.size() && path[start] == '/') ++start;
    }
    return dir;
}

void mark_unreadable(Walk& walk, NodeId node) {
    std::lock_guard lock(walk.tree_mutex);
    walk.tree.flags[node] |= NODE_UNREADABLE;
}

// `fd` is the folder already opened by its parent, or -1 to open it by path.
void scan_dir(Walk& walk, const std::string& path, NodeId node, int fd) {
    if (fd >= 0) walk.spare_descriptors.fetch_add(1, std::memory_order_relaxed);
    if (walk.progress.cancel.load(std::memory_order_relaxed)) {
        if (fd >= 0) close(fd);
        return;
    }
    const bool is_root = node == walk.root;
    const int flags = is_root ? ROOT_FLAGS : FOLDER_FLAGS;
    if (fd < 0 && !path.empty()) {
        fd = open(path.c_str(), flags);
        if (fd < 0 && errno == ENAMETOOLONG) fd = open_long_path(path, flags);
    }
    if (fd < 0) {
        // A sub-folder deleted since its parent was listed is simply empty; the
        // root, though, must exist.
        if (errno != ENOENT || is_root) mark_unreadable(walk, node);
        return;
    }
    struct stat self;
    if (fstat(fd, &self) != 0) {
        close(fd);
        mark_unreadable(walk, node);
        return;
    }
    if (is_root) {
        walk.device = self.st_dev;
    } else if (self.st_dev != walk.device) {
        // Something else was mounted or swapped in after the parent was listed.
        close(fd);
        mark_unreadable(walk, node);
        return;
    }

    thread_local Scratch scratch;
    auto& entries = scratch.entries;
    auto& names = scratch.names;
    entries.clear();
    names.clear();
    std::uint64_t listed_bytes = 0;
    bool incomplete = false;

    for (;;) {
        const ssize_t got = getdents64(fd, scratch.listing, sizeof scratch.listing);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Retrying a failed listing step can repeat forever; keep what was
            // listed and say the folder is incomplete.
            incomplete = true;
            break;
        }
        for (ssize_t pos = 0; pos < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(scratch.listing + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (d->d_type == DT_LNK) continue;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) incomplete = true;
                continue;
            }
            const bool is_folder = S_ISDIR(st.st_mode);
            if (S_ISLNK(st.st_mode)) continue;
            if (is_folder && st.st_dev != walk.device) continue;
            const std::size_t len = std::strlen(name);
            const std::uint64_t bytes = is_folder ? 0 : static_cast<std::uint64_t>(st.st_size);
            entries.push_back(Entry{
                .size = bytes,
                .allocated = is_folder ? 0 : static_cast<std::uint64_t>(st.st_blocks) * 512,
                .inode = st.st_ino,
                .modified = unix_seconds(st.st_mtim),
                .name_offset = static_cast<std::uint32_t>(names.size()),
                .name_len = static_cast<std::uint16_t>(len),
                .is_folder = is_folder,
                .has_other_names = !is_folder && st.st_nlink > 1,
            });
            names.append(name, len);
            listed_bytes += bytes;
        }
    }
    walk.progress.done.fetch_add(entries.size(), std::memory_order_relaxed);
    walk.progress.bytes.fetch_add(listed_bytes, std::memory_order_relaxed);

    NodeId base = NO_NODE;
    {
        std::lock_guard lock(walk.tree_mutex);
        FileTree& tree = walk.tree;
        if (incomplete) tree.flags[node] |= NODE_UNREADABLE;
        if (!entries.empty() && !tree.has_room(entries.size(), names.size())) {
            // The tree is full: store none of this folder, so its children keep
            // consecutive ids, and say its contents are missing.
            tree.limit_reached = true;
            tree.flags[node] |= NODE_UNREADABLE;
            close(fd);
            return;
        }
        base = static_cast<NodeId>(tree.node_count());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const Entry& e = entries[k];
            tree.push_node(node, std::string_view(names).substr(e.name_offset, e.name_len), e.size,
                           e.allocated, e.modified, e.is_folder ? NODE_DIR : 0);
            if (e.has_other_names)
                walk.linked.push_back({e.inode, static_cast<NodeId>(base + k)});
        }
    }

    const bool ends_in_separator = !path.empty() && path.back() == '/';
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (!e.is_folder) continue;
        std::string child;
        child.reserve(path.size() + 1 + e.name_len);
        child.append(path);
        if (!ends_in_separator) child += '/';
        child.append(names, e.name_offset, e.name_len);
        const auto id = static_cast<NodeId>(base + k);
        int child_fd = -1;
        if (walk.spare_descriptors.fetch_sub(1, std::memory_order_relaxed) > 0)
            child_fd = openat(fd, child.c_str() + (child.size() - e.name_len), FOLDER_FLAGS);
        // On failure the child tries again by path and records why it failed.
        if (child_fd < 0) walk.spare_descriptors.fetch_add(1, std::memory_order_relaxed);
        walk.tasks.run([&walk, child = std::move(child), id, child_fd] { scan_dir(walk, child, id, child_fd); });
    }
    close(fd);
}

// Every name of a multiply linked file was listed with the full size. Keep the
// space at one name, chosen by path so two scans of one tree agree.
void resolve_hard_links(Walk& walk) {
    auto& linked = walk.linked;
    std::sort(linked.begin(), linked.end(), [](const LinkedName& a, const LinkedName& b) {
        return a.inode != b.inode ? a.inode < b.inode : a.node < b.node;
    });
    std::vector<std::string> paths;
    for (std::size_t first = 0; first < linked.size();) {
        std::size_t last = first + 1;
        while (last < linked.size() && linked[last].inode == linked[first].inode) ++last;
        if (last - first > 1) {
            paths.clear();
            for (std::size_t i = first; i < last; ++i) paths.push_back(walk.tree.path_of(linked[i].node));
            const std::size_t keep =
                first + (std::min_element(paths.begin(), paths.end()) - paths.begin());
            for (std::size_t i = first; i < last; ++i)
                if (i != keep) walk.tree.flags[linked[i].node] |= NODE_HARDLINK;
        }
        first = last;
    }
}

}  // namespace

void walk_tree(FileTree& tree, NodeId root, const std::string& path, ScanProgress& progress) {
    Walk walk{.tree = tree, .progress = progress, .root = root};
    walk.tasks.run([&walk, &path, root] { scan_dir(walk, path, root, -1); });
    walk.tasks.wait();
    if (!progress.cancel.load()) resolve_hard_links(walk);
}
