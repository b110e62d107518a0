#include "scanner/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/long_path.h"
#include "platform/mountinfo.h"
#include "jobs/progress.h"
#include "scanner/scan_feed.h"
#include "scanner/scan_options.h"

namespace {

// Entries below the root are opened without following a final symbolic link, so
// a folder swapped for a link between listing and opening is not followed.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The root may itself be given through a link (a user's path often is).
constexpr int ROOT_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr unsigned STAT_MASK = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                               STATX_MTIME | STATX_MNT_ID | STATX_UID | STATX_GID;

// Which file an entry was when it was listed.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

struct Entry {
    std::uint64_t size;
    std::uint64_t allocated;
    Identity id;
    std::uint32_t modified;
    std::uint32_t name_offset;  // into the task's name buffer
    std::uint16_t name_len;
    bool is_folder;
    bool has_other_names;  // a non-folder with more than one link
    bool excluded;         // listed, never read, no size
    bool other_mount;      // excluded for being another mount's
    bool crosses;          // a folder that is another mount's root, to be entered
    std::uint32_t uid;
    std::uint32_t gid;
    std::uint16_t mode;
};

struct NameOfLinked {
    Identity id;
    NodeId node;
};

// A mount the walk reads: the folder every folder on it is reopened beneath,
// and what tells its entries from another mount's. The scanned folder is the
// first; each mount the walk crosses into (when asked to) adds one.
struct Anchor {
    int fd = -1;
    dev_t device = 0;
    std::uint64_t mount = 0;  // the mount id; 0 where the kernel gives none
    std::size_t prefix = 0;   // how much of a folder's path below the root leads here, "/" included
};

// A folder listed by its parent and not read yet.
struct FolderJob {
    std::string rel;       // its path below the root; "" for the root
    NodeId node;
    int fd;                // opened by the parent, or -1
    Identity listed;       // what the parent saw at its name
    const Anchor* anchor;  // the mount its parent is on
    bool crosses;          // it is another mount's root, entered
};

struct IdentityHash {
    std::size_t operator()(const Identity& i) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(i.ino) * 0x9E3779B97F4A7C15ull ^ i.dev);
    }
};

struct Walk {
    FileTree& tree;
    JobProgress& progress;
    NodeId root;
    const ExcludeRules* exclude = nullptr;  // none: nothing is left out
    bool exclude_caches = false;
    bool cross_mounts = false;
    bool keep_owners = false;
    const std::function<void()>* on_folder_read = nullptr;  // none: nobody is told
    // Snapshots for a window that shows the walk as it grows; published by
    // the thread that runs the workers, between its ticks.
    SnapshotPublisher* live = nullptr;
    // Set before the first task runs, read-only afterwards: the file system
    // type of every mount, to never enter a kernel or pseudo file system.
    std::unordered_map<std::uint64_t, std::string> mount_types{};
    // The scanned folder's first, then every mount crossed into; their
    // addresses stay put while the walk runs.
    std::mutex anchors_mutex{};
    std::deque<Anchor> anchors{};
    // Crossing mounts, a folder reached twice (a bind mount of a folder that
    // is in the tree already) is read once: every folder read, by identity.
    std::mutex seen_mutex{};
    std::unordered_set<Identity, IdentityHash> seen_folders{};
    std::atomic<bool> have_openat2{true};
    std::mutex tree_mutex{};
    std::vector<NameOfLinked> linked{};  // guarded by tree_mutex
    // Descriptors opened by a parent for sub-folders that have not run yet. A
    // folder opened relative to its parent costs one name lookup instead of one
    // per component of its path; the budget keeps a wide folder from
    // exhausting the process's descriptors (past it, children reopen beneath
    // the root).
    std::atomic<int> spare_descriptors{256};

    // The workers take folders from one stack. They block in open, getdents64
    // and statx, so on a cold cache their number, not the cores', decides how
    // many requests the disk has at once; depth first keeps the stack short.
    std::mutex queue_mutex{};
    std::condition_variable work_ready{};   // a job was pushed, or the walk stops
    std::condition_variable walk_ended{};   // the last folder is done
    std::vector<FolderJob> pending{};       // guarded by queue_mutex, as are the three below
    unsigned busy = 0;                      // workers reading a folder
    unsigned idle = 0;                      // workers waiting for a job
    bool stopping = false;                  // finished or cancelled: workers leave
    std::vector<int> sched_fds{};           // each worker's scheduler statistics
};

// Per worker thread, reused from folder to folder: no allocation per entry.
struct Scratch {
    std::vector<Entry> entries;
    std::string names;
    alignas(8) char listing[64 * 1024];
};

std::uint32_t unix_seconds(std::int64_t seconds) {
    if (seconds < 0) return 0;
    if (seconds > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(seconds);
}

Identity identity_of(const struct statx& st) {
    return {makedev(st.stx_dev_major, st.stx_dev_minor), static_cast<ino_t>(st.stx_ino)};
}

// Whether something statx described sits on the anchor's mount. The mount id
// tells a bind mount of a folder or a file of the same file system, which the
// device number cannot.
bool on_mount(const Anchor& anchor, const struct statx& st) {
    return anchor.mount == 0 || !(st.stx_mask & STATX_MNT_ID) || st.stx_mnt_id == anchor.mount;
}

// Kernel and pseudo file systems hold no files of the user's, and reading
// some of them blocks or has effects; an automount point mounts a share when
// entered. Never crossed into.
bool never_entered(const Walk& walk, std::uint64_t mount) {
    static constexpr std::string_view PSEUDO[] = {"proc",     "sysfs",      "cgroup",   "cgroup2", "devtmpfs",
                                                  "debugfs",  "tracefs",    "securityfs", "pstore", "bpf",
                                                  "fusectl",  "configfs",   "efivarfs", "autofs",  "binfmt_misc",
                                                  "hugetlbfs", "mqueue",    "devpts"};
    const auto type = walk.mount_types.find(mount);
    if (type == walk.mount_types.end()) return true;  // mounted since the walk began: not known to be safe
    for (const std::string_view p : PSEUDO)
        if (type->second == p) return true;
    return false;
}

// The part of a folder's path below the root that lies below its anchor.
std::string below_anchor(const Anchor& anchor, const std::string& rel) {
    return rel.size() > anchor.prefix ? rel.substr(anchor.prefix) : std::string();
}

// One openat2 call that refuses links and mount crossings on the whole path.
// Returns -1 with errno set; a busy rename (EAGAIN) is retried a few times.
int open_beneath_at_once(int root_fd, const std::string& rel) {
    open_how how{};
    how.flags = FOLDER_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long fd = syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EAGAIN) break;
    }
    return -1;
}

// The same walk one name at a time, for kernels without openat2 and paths too
// long for one call.
int open_beneath_by_component(const Anchor& anchor, const std::string& rel) {
    int dir = anchor.fd;
    for (std::size_t start = 0; start < rel.size();) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const int next = openat(dir, rel.substr(start, end - start).c_str(), FOLDER_FLAGS);
        const int saved = errno;
        if (dir != anchor.fd) close(dir);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        dir = next;
        // Every step must stay on the anchor's mount, not only the last.
        struct statx st;
        if (statx(dir, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) == 0 && !on_mount(anchor, st)) {
            close(dir);
            errno = EXDEV;
            return -1;
        }
        start = end + 1;
    }
    return dir == anchor.fd ? fcntl(dir, F_DUPFD_CLOEXEC, 0) : dir;
}

// Opens the folder at `rel` below the root without following a symbolic link
// or leaving the anchor's mount anywhere on the way: a folder swapped for a
// link since it was listed must not lead the walk outside the tree.
int reopen_beneath(Walk& walk, const Anchor& anchor, const std::string& rel) {
    const std::string below = below_anchor(anchor, rel);
    if (below.empty()) return fcntl(anchor.fd, F_DUPFD_CLOEXEC, 0);
    if (walk.have_openat2.load(std::memory_order_relaxed)) {
        const int fd = open_beneath_at_once(anchor.fd, below);
        if (fd >= 0) return fd;
        if (errno == ENOSYS) walk.have_openat2.store(false, std::memory_order_relaxed);
        // Too long for one call: go component by component.
        else if (errno != ENAMETOOLONG) return -1;
    }
    return open_beneath_by_component(anchor, below);
}

// Another mount's root: its parent reopened beneath the parent's anchor, then
// the one step onto the mount.
int reopen_crossing(Walk& walk, const Anchor& anchor, const std::string& rel) {
    const std::size_t cut = rel.rfind('/');
    const int parent = reopen_beneath(walk, anchor, cut == std::string::npos ? std::string() : rel.substr(0, cut));
    if (parent < 0) return -1;
    const int fd = openat(parent, rel.c_str() + (cut == std::string::npos ? 0 : cut + 1), FOLDER_FLAGS);
    const int saved = errno;
    close(parent);
    errno = saved;
    return fd;
}

// A folder the walk is done with, listed or not: it is no longer waiting to
// be read, and `flags` say why it has no contents (unreadable, left out).
void settle(Walk& walk, NodeId node, std::uint8_t flags = 0) {
    std::lock_guard lock(walk.tree_mutex);
    std::uint8_t& f = walk.tree.flags[node];
    f = static_cast<std::uint8_t>((f & ~NODE_NOT_READ) | flags);
}

void mark_unreadable(Walk& walk, NodeId node) { settle(walk, node, NODE_UNREADABLE); }

// Something else swapped or mounted in since the parent listed the folder
// has contents that are not the folder's.
bool still_as_listed(const Anchor& anchor, int fd, Identity listed, bool crosses, struct statx& self) {
    return statx(fd, "", AT_EMPTY_PATH, STAT_MASK, &self) == 0 && identity_of(self) == listed &&
           (crosses || on_mount(anchor, self));
}

// Returns the job's folder open and checked, from the descriptor its parent
// opened or reopened beneath the root; -1 when it is gone or not to be read.
int open_job_folder(Walk& walk, const FolderJob& job, struct statx& self) {
    int fd = job.fd;
    if (fd < 0) fd = job.crosses ? reopen_crossing(walk, *job.anchor, job.rel) : reopen_beneath(walk, *job.anchor, job.rel);
    if (fd < 0) {
        // Even when nothing is at its path any more (ENOENT), the folder is
        // not known to be empty: renamed, or swapped for another, it still
        // holds what it held, and stored as empty it would pass for read.
        mark_unreadable(walk, job.node);
        return -1;
    }
    if (job.node != walk.root && !still_as_listed(*job.anchor, fd, job.listed, job.crosses, self)) {
        close(fd);
        mark_unreadable(walk, job.node);
        return -1;
    }
    return fd;
}

// The anchor of a mount crossed into at the folder open at `fd`.
const Anchor* add_anchor(Walk& walk, int fd, const struct statx& self, const std::string& rel) {
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return nullptr;
    std::lock_guard lock(walk.anchors_mutex);
    return &walk.anchors.emplace_back(Anchor{kept, identity_of(self).dev,
                                             (self.stx_mask & STATX_MNT_ID) ? self.stx_mnt_id : 0, rel.size() + 1});
}

// Whether the folder was read already under another path; notes it if not.
bool seen_before(Walk& walk, Identity id) {
    std::lock_guard lock(walk.seen_mutex);
    return !walk.seen_folders.insert(id).second;
}

// What listing a folder found besides its entries.
struct ListingTally {
    std::uint64_t bytes = 0;  // space the kept entries occupy
    // Names listed past the skipped links and dots, by whether their stat was
    // refused for want of permission.
    std::size_t stated = 0;
    std::size_t refused = 0;
    bool incomplete = false;  // the folder's contents are not all there
    bool cancelled = false;   // the scan was stopped mid-listing; what was listed is void
};

// The Cache Directory Tagging convention: a file CACHEDIR.TAG in the folder
// that starts with this exact line marks everything in it as a cache that can
// be made again. A file of that name without it is not honoured.
constexpr std::string_view CACHE_TAG_SIGNATURE = "Signature: 8a477f597d28d172789f06886806bc55";

bool holds_cache_tag(int folder_fd) {
    // Never a link, never a FIFO that would block the worker.
    const int fd = openat(folder_fd, "CACHEDIR.TAG", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[CACHE_TAG_SIGNATURE.size()];
    std::size_t got = 0;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < sizeof head) {
            const ssize_t n = read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return got == sizeof head && std::string_view(head, got) == CACHE_TAG_SIGNATURE;
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Stats one listed name and keeps it unless it is a link or another mount's.
// An entry gone or refused between listing and stat is left out; the rest of
// the folder still counts. Runs once per entry of the whole scan.
[[gnu::always_inline]] inline void add_entry(const Walk& walk, const Anchor& anchor, int fd, const std::string& rel,
                                             const char* name, Scratch& scratch, ListingTally& tally) {
    struct statx st;
    if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STAT_MASK, &st) != 0) {
        if (errno == EACCES || errno == EPERM) ++tally.refused;
        else ++tally.stated;
        return;
    }
    ++tally.stated;
    const bool is_folder = S_ISDIR(st.stx_mode);
    if (S_ISLNK(st.stx_mode)) return;
    const Identity id = identity_of(st);
    const std::size_t len = std::strlen(name);
    // Another mount inside the tree, or a folder of another file system:
    // listed where it is, entered only when mounts are crossed, never when it
    // is a kernel's. A bind mount of a single file is never counted: its file
    // lies elsewhere, likely in the tree already.
    const bool other_mount = !on_mount(anchor, st) || (is_folder && id.dev != anchor.device);
    const bool crosses = other_mount && is_folder && walk.cross_mounts &&
                         (st.stx_mask & STATX_MNT_ID) && !never_entered(walk, st.stx_mnt_id);
    const bool kept_out = other_mount && !crosses;
    // Left out, it still shows where it is, with nothing counted.
    const bool excluded =
        kept_out || (walk.exclude && is_excluded(*walk.exclude, rel, std::string_view(name, len), is_folder));
    const bool counted = !is_folder && !excluded;
    scratch.entries.push_back(Entry{
        // A folder's apparent size is the sum of its files; its own blocks
        // (its listing) are space on disk as du counts it, so a folder of
        // many empty files is not 0 B.
        .size = counted ? st.stx_size : 0,
        .allocated = excluded ? 0 : st.stx_blocks * 512,
        .id = id,
        .modified = unix_seconds(st.stx_mtime.tv_sec),
        .name_offset = static_cast<std::uint32_t>(scratch.names.size()),
        .name_len = static_cast<std::uint16_t>(len),
        .is_folder = is_folder,
        .has_other_names = counted && st.stx_nlink > 1,
        .excluded = excluded,
        .other_mount = kept_out,
        .crosses = crosses && !excluded,
        .uid = st.stx_uid,
        .gid = st.stx_gid,
        .mode = st.stx_mode,
    });
    scratch.names.append(name, len);
    // Progress is measured against the disk's used space, which sparse files
    // do not fill: count what they occupy, not their length.
    tally.bytes += scratch.entries.back().allocated;
}

// Reads the folder's names with getdents64 and keeps each entry's stat in the
// scratch.
ListingTally list_entries(const Walk& walk, const Anchor& anchor, int fd, const std::string& rel, Scratch& scratch) {
    scratch.entries.clear();
    scratch.names.clear();
    ListingTally tally;
    for (;;) {
        const ssize_t got = getdents64(fd, scratch.listing, sizeof scratch.listing);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Retrying a failed listing step can repeat forever; keep what was
            // listed and say the folder is incomplete.
            tally.incomplete = true;
            break;
        }
        for (ssize_t pos = 0; pos < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(scratch.listing + pos);
            pos += d->d_reclen;
            if (is_dot_or_dot_dot(d->d_name) || d->d_type == DT_LNK) continue;
            // A cold folder of thousands of entries takes seconds; Stop must
            // not wait for it.
            if (walk.progress.cancel.load(std::memory_order_relaxed)) {
                tally.cancelled = true;
                return tally;
            }
            add_entry(walk, anchor, fd, rel, d->d_name, scratch, tally);
        }
    }
    // A folder that can be read but not searched lists names whose files all
    // refuse a stat: its contents are missing, not absent.
    if (tally.refused > 0 && tally.stated == 0) tally.incomplete = true;
    return tally;
}

// Appends the listed entries as the node's children in one batch, with
// consecutive ids, and notes the multiply linked ones. Returns the first
// child's id, or NO_NODE when the tree is full and none was stored.
NodeId append_entries(Walk& walk, NodeId node, const Scratch& scratch, bool incomplete) {
    const std::vector<Entry>& entries = scratch.entries;
    std::lock_guard lock(walk.tree_mutex);
    FileTree& tree = walk.tree;
    tree.flags[node] &= static_cast<std::uint8_t>(~NODE_NOT_READ);
    if (incomplete) tree.flags[node] |= NODE_UNREADABLE;
    if (!entries.empty() && !tree.has_room(entries.size(), scratch.names.size())) {
        // The tree is full: store none of this folder, so its children keep
        // consecutive ids, and say its contents are missing.
        tree.limit_reached = true;
        tree.flags[node] |= NODE_UNREADABLE;
        return NO_NODE;
    }
    const auto base = static_cast<NodeId>(tree.node_count());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        // A folder to read waits for a worker until it is settled.
        tree.push_node(node, std::string_view(scratch.names).substr(e.name_offset, e.name_len), e.size,
                       e.allocated, e.modified,
                       static_cast<std::uint8_t>((e.is_folder ? NODE_DIR : 0) | (e.excluded ? NODE_EXCLUDED : 0) |
                                                 (e.other_mount ? NODE_OTHER_MOUNT : 0) |
                                                 (e.is_folder && !e.excluded ? NODE_NOT_READ : 0)));
        if (e.has_other_names) walk.linked.push_back({e.id, static_cast<NodeId>(base + k)});
    }
    if (walk.keep_owners) {
        for (const Entry& e : entries) {
            tree.uid.push_back(e.uid);
            tree.gid.push_back(e.gid);
            tree.mode.push_back(e.mode);
        }
    }
    return base;
}

// A job for every sub-folder of the folder open at `fd`, whose entries were
// stored from `base` on. While the descriptor budget lasts each is opened
// here, relative to its parent.
void subfolder_jobs(Walk& walk, const Anchor& anchor, const std::string& rel, int fd, NodeId base,
                    const Scratch& scratch, std::vector<FolderJob>& jobs) {
    for (std::size_t k = 0; k < scratch.entries.size(); ++k) {
        const Entry& e = scratch.entries[k];
        if (!e.is_folder || e.excluded) continue;
        std::string child;
        child.reserve(rel.size() + 1 + e.name_len);
        child.append(rel);
        if (!rel.empty()) child += '/';
        child.append(scratch.names, e.name_offset, e.name_len);
        int child_fd = -1;
        if (walk.spare_descriptors.fetch_sub(1, std::memory_order_relaxed) > 0)
            child_fd = openat(fd, child.c_str() + (child.size() - e.name_len), FOLDER_FLAGS);
        // On failure the child tries again beneath the root and records why it failed.
        if (child_fd < 0) walk.spare_descriptors.fetch_add(1, std::memory_order_relaxed);
        jobs.push_back({std::move(child), static_cast<NodeId>(base + k), child_fd, e.id, &anchor, e.crosses});
    }
}

// Hands the jobs to the workers, waking an idle one for each.
void queue_jobs(Walk& walk, std::vector<FolderJob>& jobs) {
    if (jobs.empty()) return;
    std::lock_guard lock(walk.queue_mutex);
    for (FolderJob& job : jobs) walk.pending.push_back(std::move(job));
    for (std::size_t n = std::min<std::size_t>(jobs.size(), walk.idle); n > 0; --n) walk.work_ready.notify_one();
}

// Flags a folder that is listed but not read, for a reason found only once
// it was opened (a cache tag, a second path to it). Like every entry left
// out, it counts no space, not even its own blocks: a folder reached twice
// has them counted at its first path.
void leave_out(Walk& walk, NodeId node) {
    std::lock_guard lock(walk.tree_mutex);
    std::uint8_t& f = walk.tree.flags[node];
    f = static_cast<std::uint8_t>((f & ~NODE_NOT_READ) | NODE_EXCLUDED);
    walk.tree.allocated[node] = 0;
}

// Lists one folder: its path below the root, the folder already opened by its
// parent or -1, and what the parent saw at its name are in the job. Returns
// false when the scan was cancelled before the folder was settled: it stays
// flagged NODE_NOT_READ.
bool read_folder(Walk& walk, const FolderJob& job) {
    int fd = job.fd;
    if (fd >= 0 && job.node != walk.root) walk.spare_descriptors.fetch_add(1, std::memory_order_relaxed);
    if (walk.progress.cancel.load(std::memory_order_relaxed)) {
        if (fd >= 0) close(fd);
        return false;
    }
    struct statx self;
    fd = open_job_folder(walk, job, self);
    if (fd < 0) return true;
    const bool root = job.node == walk.root;
    const bool cached = walk.exclude_caches && !root && holds_cache_tag(fd);
    // A cache folder is left out as an excluded one is: listed, not read.
    if (cached || (walk.cross_mounts && !root && seen_before(walk, job.listed))) {
        leave_out(walk, job.node);
        close(fd);
        return true;
    }
    const Anchor* anchor = job.crosses ? add_anchor(walk, fd, self, job.rel) : job.anchor;
    if (!anchor) {
        mark_unreadable(walk, job.node);
        close(fd);
        return true;
    }
    thread_local Scratch scratch;
    const ListingTally tally = list_entries(walk, *anchor, fd, job.rel, scratch);
    if (tally.cancelled) {
        // What was half listed is thrown away; the folder is not read.
        close(fd);
        return false;
    }
    walk.progress.done.fetch_add(scratch.entries.size(), std::memory_order_relaxed);
    walk.progress.bytes.fetch_add(tally.bytes, std::memory_order_relaxed);

    const NodeId base = append_entries(walk, job.node, scratch, tally.incomplete);
    if (base == NO_NODE) {
        close(fd);
        return true;
    }
    thread_local std::vector<FolderJob> children;
    children.clear();
    subfolder_jobs(walk, *anchor, job.rel, fd, base, scratch, children);
    close(fd);
    queue_jobs(walk, children);
    return true;
}

void scan_dir(Walk& walk, const FolderJob& job) {
    if (read_folder(walk, job) && walk.on_folder_read) (*walk.on_folder_read)();
}

void run_worker(Walk& walk) {
    const int sched = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    std::unique_lock lock(walk.queue_mutex);
    if (sched >= 0) walk.sched_fds.push_back(sched);
    for (;;) {
        while (walk.pending.empty() && !walk.stopping) {
            ++walk.idle;
            walk.work_ready.wait(lock);
            --walk.idle;
        }
        if (walk.stopping) return;
        FolderJob job = std::move(walk.pending.back());
        walk.pending.pop_back();
        ++walk.busy;
        lock.unlock();
        scan_dir(walk, job);
        lock.lock();
        if (--walk.busy == 0 && walk.pending.empty()) {
            walk.stopping = true;
            walk.work_ready.notify_all();
            walk.walk_ended.notify_all();
        }
    }
}

// Every name of a multiply linked file was listed with the full size. Keep the
// space at one name, chosen by path so two scans of one tree agree.
void resolve_hard_links(Walk& walk) {
    auto& linked = walk.linked;
    const auto key = [](const NameOfLinked& l) { return std::tuple(l.id.dev, l.id.ino, l.node); };
    std::sort(linked.begin(), linked.end(), [&](const NameOfLinked& a, const NameOfLinked& b) { return key(a) < key(b); });
    std::vector<std::string> paths;
    for (std::size_t first = 0; first < linked.size();) {
        std::size_t last = first + 1;
        while (last < linked.size() && linked[last].id == linked[first].id) ++last;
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
    walk.tree.linked_names.reserve(linked.size());
    for (const NameOfLinked& l : linked) walk.tree.linked_names.push_back({l.node, l.id.dev, l.id.ino});
}

// How long a worker has run and waited for a CPU, from the scheduler's
// statistics (/proc/thread-self/schedstat: nanoseconds on a CPU, then waiting
// on the run queue). The rest of its time it was blocked, mostly on the disk;
// time taken from it by other programs is not counted as blocked.
struct SchedClock {
    int fd = -1;
    std::uint64_t on_cpu = 0;
    std::uint64_t queued = 0;
    bool seen = false;
};

bool read_sched_clock(int fd, std::uint64_t& on_cpu, std::uint64_t& queued) {
    char text[128];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = 0;
    char* end = nullptr;
    on_cpu = std::strtoull(text, &end, 10);
    if (end == text) return false;
    const char* second = end;
    queued = std::strtoull(second, &end, 10);
    return end != second;
}

// The CPUs this process may run on (a container or taskset may allow fewer
// than the machine has).
unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Starts `count` more workers. When no more threads can be had, the ones
// running carry on and `limit` drops to their number.
void add_workers(Walk& walk, std::vector<std::thread>& workers, unsigned count, unsigned& limit) {
    for (; count > 0; --count) {
        try {
            workers.emplace_back(run_worker, std::ref(walk));
        } catch (const std::system_error&) {
            limit = static_cast<unsigned>(workers.size());
            return;
        }
    }
}

// The workers' scheduler clocks since the last decision on their number.
struct WorkerClocks {
    std::vector<SchedClock> clocks{};
    std::chrono::steady_clock::time_point last{};
    std::uint64_t total = 0, active = 0;  // worker nanoseconds, all and on (or queued for) a CPU
    int ticks = 0;
};

// Adds the time since the last sample of every worker clock seen before.
void sample_clocks(WorkerClocks& share) {
    const auto now = std::chrono::steady_clock::now();
    const auto span = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - share.last).count());
    share.last = now;
    for (SchedClock& c : share.clocks) {
        std::uint64_t on_cpu, queued;
        if (!read_sched_clock(c.fd, on_cpu, queued)) continue;
        if (c.seen) {
            share.total += span;
            share.active += (on_cpu - c.on_cpu) + (queued - c.queued);
        }
        c = {.fd = c.fd, .on_cpu = on_cpu, .queued = queued, .seen = true};
    }
}

void clear_decision(WorkerClocks& share) {
    share.total = share.active = 0;
    share.ticks = 0;
}

// Runs the workers until the last folder is done or the scan is cancelled.
// The walk starts with one worker per core, which is all a warm cache can
// use. When folders wait while the workers spend much of their time blocked,
// the workers are waiting for the disk, and more of them keep more requests in
// flight: their number doubles, up to `limit`, each time that is seen. A warm
// walk blocks now and then too (a lock, the journal), so one tick decides
// nothing: the share is taken over a few.
void run_workers(Walk& walk, unsigned limit) {
    constexpr auto TICK = std::chrono::milliseconds(10);
    constexpr int TICKS_PER_DECISION = 3;
    constexpr double BLOCKED_ABOVE = 0.25;  // of the workers' time
    std::vector<std::thread> workers;
    add_workers(walk, workers, std::min(usable_cores(), limit), limit);
    if (workers.empty()) {
        // Not even one thread: read on this one, which still stops on cancel.
        run_worker(walk);
        return;
    }
    WorkerClocks share{.last = std::chrono::steady_clock::now()};
    std::unique_lock lock(walk.queue_mutex);
    while (!walk.stopping) {
        walk.walk_ended.wait_for(lock, TICK);
        if (walk.stopping) break;
        if (walk.progress.cancel.load(std::memory_order_relaxed)) {
            walk.stopping = true;
            walk.work_ready.notify_all();
            break;
        }
        if (walk.live && snapshot_due(*walk.live)) {
            // The workers go on meanwhile: they wait only while the nodes
            // added since the last snapshot are copied. That wait is no
            // disk's: the share of time they were blocked is taken afresh.
            lock.unlock();
            publish_growing(*walk.live, walk.tree, walk.tree_mutex);
            sample_clocks(share);
            clear_decision(share);
            lock.lock();
            continue;
        }
        if (workers.size() >= limit) continue;
        const bool folders_waiting = !walk.pending.empty();
        for (std::size_t i = share.clocks.size(); i < walk.sched_fds.size(); ++i)
            share.clocks.push_back({.fd = walk.sched_fds[i]});
        lock.unlock();
        sample_clocks(share);
        if (!folders_waiting) {
            // Workers idle for want of folders are not waiting on the disk.
            clear_decision(share);
        } else if (++share.ticks >= TICKS_PER_DECISION && share.total > 0) {
            if (static_cast<double>(share.active) < (1 - BLOCKED_ABOVE) * static_cast<double>(share.total)) {
                const auto running = static_cast<unsigned>(workers.size());
                add_workers(walk, workers, std::min(running, limit - running), limit);
            }
            clear_decision(share);
        }
        lock.lock();
    }
    lock.unlock();
    for (std::thread& w : workers) w.join();
}

}  // namespace

namespace {

// The walk from the folder open at `fd` (described by `self`), whose path
// below the scanned folder is `rel` ("" for the scanned folder itself): the
// folder the walk reopens folders beneath, and where exclude rules start from.
// Returns whether every folder was read (see walk_tree).
bool run_walk(Walk& walk, int fd, const struct statx& self, const std::string& rel, unsigned io_threads) {
    // The root task lists its own copy: the original stays open as the anchor
    // every reopened folder is resolved beneath.
    if (walk.keep_owners) {
        // One per node from here on: the nodes before the walk's own (its
        // root, pushed by the caller) get the root's.
        while (walk.tree.uid.size() < walk.tree.node_count()) {
            walk.tree.uid.push_back(self.stx_uid);
            walk.tree.gid.push_back(self.stx_gid);
            walk.tree.mode.push_back(self.stx_mode);
        }
    }
    // The folder's own blocks count as every folder's below it do.
    walk.tree.allocated[walk.root] = self.stx_blocks * 512;
    walk.progress.bytes.fetch_add(walk.tree.allocated[walk.root], std::memory_order_relaxed);
    const Anchor& first = walk.anchors.emplace_back(Anchor{fd, identity_of(self).dev,
                                                           (self.stx_mask & STATX_MNT_ID) ? self.stx_mnt_id : 0,
                                                           rel.empty() ? 0 : rel.size() + 1});
    if (walk.cross_mounts) {
        for (const MountEntry& m : read_mounts()) walk.mount_types.emplace(m.id, m.fs_type);
        walk.seen_folders.insert(identity_of(self));
    }
    const int listing_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    walk.pending.push_back({rel, walk.root, listing_fd, identity_of(self), &first, false});
    run_workers(walk, io_threads == 0 ? DEFAULT_IO_THREADS : std::min(io_threads, MAX_IO_THREADS));
    // Folders still waiting when the scan was cancelled.
    for (const FolderJob& job : walk.pending)
        if (job.fd >= 0) close(job.fd);
    for (const int sched_fd : walk.sched_fds) close(sched_fd);
    for (const Anchor& a : walk.anchors) close(a.fd);
    bool complete = true;
    if (walk.progress.cancel.load()) {
        // Stopped: the folders never read have their contents missing, as
        // unreadable ones do.
        FileTree& tree = walk.tree;
        for (std::size_t i = walk.root; i < tree.node_count(); ++i)
            if (tree.flags[i] & NODE_NOT_READ) {
                tree.flags[i] |= NODE_UNREADABLE;
                complete = false;
            }
        if (!walk.progress.keep_partial.load()) return complete;
    }
    resolve_hard_links(walk);
    return complete;
}

Walk walk_of(FileTree& tree, NodeId root, JobProgress& progress, const ScanOptions& options) {
    return Walk{.tree = tree,
                .progress = progress,
                .root = root,
                .exclude = options.exclude && !options.exclude->empty() ? options.exclude.get() : nullptr,
                .exclude_caches = options.exclude_caches,
                .cross_mounts = options.cross_mounts,
                .keep_owners = options.keep_owners,
                .on_folder_read = options.on_folder_read ? &options.on_folder_read : nullptr};
}

bool same_mount(const struct statx& a, const struct statx& b) {
    const bool ids = (a.stx_mask & STATX_MNT_ID) && (b.stx_mask & STATX_MNT_ID);
    return (!ids || a.stx_mnt_id == b.stx_mnt_id) && identity_of(a).dev == identity_of(b).dev;
}

// Not read, with the times of the folders on the way that could be.
ReadBelow unreadable(ReadBelow& read, int error) {
    read.state = error == ENOENT ? ReadAgain::Gone : ReadAgain::Unreadable;
    read.error = error;
    return std::move(read);
}

}  // namespace

bool walk_tree(FileTree& tree, NodeId root, const std::string& path, JobProgress& progress,
               const ScanOptions& options) {
    Walk walk = walk_of(tree, root, progress, options);
    std::optional<SnapshotPublisher> live;
    if (options.feed) live.emplace(SnapshotPublisher{.feed = options.feed, .order = options.index_order});
    walk.live = live ? &*live : nullptr;
    if (progress.cancel.load()) {
        tree.flags[root] |= NODE_NOT_READ | NODE_UNREADABLE;
        return false;
    }
    const int fd = path.empty() ? -1 : open_long_path(path, ROOT_FLAGS);
    struct statx self;
    if (fd < 0 || statx(fd, "", AT_EMPTY_PATH, STAT_MASK, &self) != 0) {
        if (fd >= 0) close(fd);
        tree.flags[root] |= NODE_UNREADABLE;
        return true;
    }
    tree.flags[root] |= NODE_NOT_READ;
    return run_walk(walk, fd, self, "", options.io_threads);
}

ReadBelow walk_below(FileTree& tree, const std::string& root_path, const std::string& relative, JobProgress& progress,
                     const ScanOptions& options) {
    ReadBelow read;
    if (relative.empty() || relative.front() == '/' || relative.back() == '/') return unreadable(read, EINVAL);
    int dir = open_long_path(root_path, ROOT_FLAGS);
    if (dir < 0) return unreadable(read, errno);
    struct statx root_st, parent_st;
    if (statx(dir, "", AT_EMPTY_PATH, STAT_MASK, &root_st) != 0) {
        const int error = errno;
        close(dir);
        return unreadable(read, error);
    }
    parent_st = root_st;
    read.own_modified.push_back(unix_seconds(root_st.stx_mtime.tv_sec));
    // Down to the parent one name at a time, never through a link, and
    // never onto another mount unless the scan crosses them: where the
    // scan went, and nowhere else.
    std::size_t start = 0;
    for (std::size_t cut; (cut = relative.find('/', start)) != std::string::npos; start = cut + 1) {
        const int next = openat(dir, relative.substr(start, cut - start).c_str(), FOLDER_FLAGS);
        const int error = errno;
        close(dir);
        if (next < 0) return unreadable(read, error == ELOOP || error == ENOTDIR ? ENOENT : error);
        dir = next;
        if (statx(dir, "", AT_EMPTY_PATH, STAT_MASK, &parent_st) != 0 ||
            (!options.cross_mounts && !same_mount(parent_st, root_st))) {
            close(dir);
            return unreadable(read, EXDEV);
        }
        read.own_modified.push_back(unix_seconds(parent_st.stx_mtime.tv_sec));
    }
    const std::string name = relative.substr(start);
    const std::string parent_rel = start == 0 ? std::string() : relative.substr(0, start - 1);
    struct statx self;
    if (statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STAT_MASK, &self) != 0) {
        const int error = errno;
        close(dir);
        return unreadable(read, error);
    }
    // A walk leaves links out: one in the item's place is no item.
    if (S_ISLNK(self.stx_mode)) {
        close(dir);
        return unreadable(read, ENOENT);
    }
    const bool is_folder = S_ISDIR(self.stx_mode);
    Walk walk = walk_of(tree, 0, progress, options);
    // Read as its parent's listing would have read it.
    const bool other_mount = !same_mount(self, parent_st);
    if (walk.cross_mounts && other_mount)
        for (const MountEntry& m : read_mounts()) walk.mount_types.emplace(m.id, m.fs_type);
    const bool kept_out = other_mount && !(is_folder && walk.cross_mounts && (self.stx_mask & STATX_MNT_ID) &&
                                           !never_entered(walk, self.stx_mnt_id));
    const bool excluded = kept_out || (walk.exclude && is_excluded(*walk.exclude, parent_rel, name, is_folder));
    const auto owners = [&] {
        if (!options.keep_owners) return;
        tree.uid.push_back(self.stx_uid);
        tree.gid.push_back(self.stx_gid);
        tree.mode.push_back(self.stx_mode);
    };
    const std::uint8_t left_out = (excluded ? NODE_EXCLUDED : 0) | (kept_out ? NODE_OTHER_MOUNT : 0);
    if (!is_folder || excluded) {
        const bool counted = !is_folder && !excluded;
        tree.push_node(NO_NODE, name, counted ? self.stx_size : 0, counted ? self.stx_blocks * 512 : 0,
                       unix_seconds(self.stx_mtime.tv_sec), static_cast<std::uint8_t>((is_folder ? NODE_DIR : 0) | left_out));
        owners();
        if (counted && self.stx_nlink > 1)
            tree.linked_names.push_back({0, identity_of(self).dev, static_cast<std::uint64_t>(identity_of(self).ino)});
        close(dir);
        return read;
    }
    const int fd = openat(dir, name.c_str(), FOLDER_FLAGS);
    const int error = errno;
    close(dir);
    if (fd < 0) return unreadable(read, error == ELOOP || error == ENOTDIR ? ENOENT : error);
    struct statx opened;
    if (statx(fd, "", AT_EMPTY_PATH, STAT_MASK, &opened) != 0 || !(identity_of(opened) == identity_of(self))) {
        close(fd);
        return unreadable(read, EAGAIN);  // swapped since it was looked at
    }
    tree.push_node(NO_NODE, name, 0, 0, unix_seconds(self.stx_mtime.tv_sec), NODE_DIR | NODE_NOT_READ);
    // A cache folder is left out as the walk of its parent would leave it.
    if (walk.exclude_caches && holds_cache_tag(fd)) {
        tree.flags[0] = NODE_DIR | NODE_EXCLUDED;
        owners();
        close(fd);
        return read;
    }
    run_walk(walk, fd, self, relative, options.io_threads);
    return read;
}
