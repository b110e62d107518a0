#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "scanner/exclude_rules.h"
#include "scanner/scan_driver.h"
#include "scanner/scan_feed.h"
#include "scanner/walker.h"
#include "temp_tree.h"

namespace {

// The awkward cases a real disk has, plus a deterministic random bulk.
void build_awkward_tree(const TempDir& d) {
    make_dir(d / "a");
    make_dir(d / "b");
    make_dir(d / "empty");
    make_dir(d / "only");
    make_dir(d / "only/inner");
    make_file(d / "a/data", 5000, 5000);
    make_file(d / "a/sparse", 1 << 20);
    make_file(d / "a/empty-file", 0);
    make_file(d / "tab\tname", 3, 3);
    make_file(d / "new\nline", 4, 4);
    make_file(d / "back\\slash", 5, 5);
    make_file(d / "bad-\xff\xfe-utf8", 6, 6);
    make_file(d / "ünïcödé 文件", 7, 7);
    // Three names of one file across folders, and two of another in one folder.
    make_file(d / "b/linked", 10000, 10000);
    make_hard_link(d / "b/linked", d / "a/linked-too");
    make_hard_link(d / "b/linked", d / "only/inner/third");
    make_file(d / "a/pair1", 300, 300);
    make_hard_link(d / "a/pair1", d / "a/pair0");
    // Links are never listed or followed: loops, escapes and dangling ones.
    make_symlink(".", d / "a/loop");
    make_symlink("..", d / "b/up");
    make_symlink("/", d / "root-link");
    make_symlink("a/data", d / "file-link");
    make_symlink("nowhere", d / "dangling");
    ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);

    std::mt19937 rng(42);
    std::vector<std::string> folders{d.path};
    for (int i = 0; i < 40; ++i) {
        const std::string parent = folders[std::uniform_int_distribution<std::size_t>(0, folders.size() - 1)(rng)];
        folders.push_back(parent + "/d" + std::to_string(i));
        make_dir(folders.back());
    }
    for (int i = 0; i < 300; ++i) {
        const std::string& parent = folders[std::uniform_int_distribution<std::size_t>(0, folders.size() - 1)(rng)];
        const std::uint64_t size = std::uniform_int_distribution<std::uint64_t>(0, 20000)(rng);
        make_file(parent + "/f" + std::to_string(i), size, size % 3 == 0 ? size : size / 2);
    }
}

void expect_parents_first(const FileTree& t) {
    for (NodeId i = 1; i < t.node_count(); ++i) ASSERT_LT(t.parent[i], i);
}

// What an independent walk (nftw, not following links, staying on the file
// system) finds: every non-link entry, and the totals with each inode once:
// the apparent size of the files, and the space on disk as `du -s -B1` gives
// it (the blocks of every file and folder, the root's included).
struct Reference {
    std::map<std::string, std::pair<bool, std::uint64_t>> entries;  // path -> (folder, size)
    std::uint64_t size = 0, allocated = 0, files = 0, folders = 0;
    std::set<ino_t> inodes;
};
Reference* g_ref = nullptr;
std::string g_ref_root;

int reference_visit(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_SL || type == FTW_SLN) return 0;
    const bool folder = type == FTW_D || type == FTW_DNR;
    if (g_ref->inodes.insert(st->st_ino).second) {
        if (!folder) g_ref->size += st->st_size;
        g_ref->allocated += static_cast<std::uint64_t>(st->st_blocks) * 512;
    }
    if (path == g_ref_root) return 0;
    g_ref->entries[path] = {folder, folder ? 0 : static_cast<std::uint64_t>(st->st_size)};
    if (folder) ++g_ref->folders;
    else ++g_ref->files;
    return 0;
}

Reference reference_of(const std::string& root) {
    Reference ref;
    g_ref = &ref;
    g_ref_root = root;
    nftw(root.c_str(), reference_visit, 16, FTW_PHYS | FTW_MOUNT);
    g_ref = nullptr;
    return ref;
}

TEST(Walker, AgreesWithAnIndependentWalk) {
    TempDir d;
    build_awkward_tree(d);
    const Reference ref = reference_of(d.path);
    JobProgress progress;
    const FileTree t = walk_folder(d.path, progress);
    expect_parents_first(t);

    std::map<std::string, std::pair<bool, std::uint64_t>> seen;
    for (NodeId i = 1; i < t.node_count(); ++i)
        seen[t.path_of(i)] = {t.is_dir(i), t.is_dir(i) ? 0 : t.size[i]};
    EXPECT_EQ(seen, ref.entries);
    EXPECT_EQ(t.size[0], ref.size);
    EXPECT_EQ(t.allocated[0], ref.allocated);
    EXPECT_EQ(t.files[0], ref.files);
    EXPECT_EQ(t.folders[0], ref.folders);
    EXPECT_EQ(progress.done.load(), t.node_count() - 1);
    for (NodeId i = 0; i < t.node_count(); ++i) EXPECT_FALSE(t.flags[i] & NODE_UNREADABLE) << t.path_of(i);
}

// However many folders are read at once, the tree is the same: every node with
// its sizes, time and flags, the hard-link choice included.
TEST(Walker, EveryRequestCountGivesTheSameTree) {
    TempDir d;
    build_awkward_tree(d);
    using Row = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint32_t, std::uint8_t, std::uint32_t>;
    const auto rows_of = [](const FileTree& t) {
        std::map<std::string, Row> rows;
        for (NodeId i = 0; i < t.node_count(); ++i)
            rows[t.path_of(i)] = {t.is_dir(i), t.size[i], t.allocated[i], t.modified[i], t.flags[i], t.files[i]};
        return rows;
    };
    JobProgress automatic;
    const FileTree reference = walk_folder(d.path, automatic);
    const auto expected = rows_of(reference);
    ASSERT_EQ(expected.size(), reference_of(d.path).entries.size() + 1);
    std::size_t hard_link_names = 0;
    for (const auto& [path, row] : expected) hard_link_names += (std::get<4>(row) & NODE_HARDLINK) != 0;
    EXPECT_EQ(hard_link_names, 3u);  // b/linked's two other names, one of the pair
    for (const unsigned io_threads : {1u, 2u, 3u, 64u, MAX_IO_THREADS}) {
        JobProgress progress;
        const FileTree t = walk_folder(d.path, progress, io_threads);
        expect_parents_first(t);
        EXPECT_EQ(rows_of(t), expected) << io_threads << " at once";
        EXPECT_EQ(progress.done.load(), automatic.done.load()) << io_threads << " at once";
        EXPECT_EQ(progress.bytes.load(), automatic.bytes.load()) << io_threads << " at once";
    }
}

// One folder at a time (for a spinning disk) is one order, the same on every
// walk of an unchanged tree.
TEST(Walker, OneRequestAtATimeIsOneOrder) {
    TempDir d;
    build_awkward_tree(d);
    const auto order_of = [&] {
        JobProgress progress;
        const FileTree t = walk_folder(d.path, progress, 1);
        std::vector<std::pair<NodeId, std::string>> order;
        for (NodeId i = 0; i < t.node_count(); ++i) order.emplace_back(t.parent[i], std::string(t.name(i)));
        return order;
    };
    const auto first = order_of();
    ASSERT_GT(first.size(), 300u);
    for (int run = 0; run < 5; ++run) ASSERT_EQ(order_of(), first);
}

// Space on disk never claims more than the file system holds: a 10 GiB file
// with nothing written counts nothing, three names of one file count it once,
// and a folder of empty files counts its own blocks, as du does. The root's
// total is the blocks of every file and folder, each inode once.
TEST(Walker, SpaceOnDiskIsWhatTheFileSystemHolds) {
    TempDir d;
    constexpr std::uint64_t SPARSE = std::uint64_t{10} << 30, SHARED = 1 << 20;
    make_dir(d / "images");
    make_file(d / "images/disk.img", SPARSE);
    make_dir(d / "many");
    for (int i = 0; i < 2000; ++i) make_file(d / ("many/an-empty-file-with-a-longer-name-" + std::to_string(i)), 0);
    make_file(d / "shared", SHARED, SHARED);
    make_hard_link(d / "shared", d / "images/shared-2");
    make_hard_link(d / "shared", d / "many/shared-3");
    const Reference ref = reference_of(d.path);
    const FileTree t = walk_folder(d.path);
    std::map<std::string, NodeId> by_path;
    for (NodeId i = 0; i < t.node_count(); ++i) by_path[t.path_of(i)] = i;

    EXPECT_EQ(t.allocated[0], ref.allocated);
    EXPECT_EQ(t.size[0], ref.size);
    EXPECT_EQ(t.size[0], SPARSE + SHARED);
    struct stat st {};
    ASSERT_EQ(stat((d / "images/disk.img").c_str(), &st), 0);
    EXPECT_EQ(t.allocated[by_path.at(d / "images/disk.img")], static_cast<std::uint64_t>(st.st_blocks) * 512);
    EXPECT_LT(t.allocated[by_path.at(d / "images/disk.img")], std::uint64_t{1} << 20);
    // The file's space once, at one of its names, and never the 10 GiB.
    ASSERT_EQ(stat((d / "shared").c_str(), &st), 0);
    EXPECT_GE(t.allocated[0], static_cast<std::uint64_t>(st.st_blocks) * 512);
    EXPECT_LT(t.allocated[0], 2 * static_cast<std::uint64_t>(st.st_blocks) * 512);
    // The folder of empty files: nothing apparent, its listing's blocks on disk.
    ASSERT_EQ(stat((d / "many").c_str(), &st), 0);
    const NodeId many = by_path.at(d / "many");
    const NodeId third = by_path.at(d / "many/shared-3");
    const std::uint64_t third_counts = (t.flags[third] & NODE_HARDLINK) ? 0 : t.allocated[third];
    EXPECT_EQ(t.size[many], (t.flags[third] & NODE_HARDLINK) ? 0 : SHARED);
    EXPECT_EQ(t.allocated[many] - third_counts, static_cast<std::uint64_t>(st.st_blocks) * 512);
    // No more than the file system has in use, whatever the files claim.
    struct statvfs fs {};
    ASSERT_EQ(statvfs(d.path.c_str(), &fs), 0);
    const std::uint64_t used = (static_cast<std::uint64_t>(fs.f_blocks) - fs.f_bfree) * fs.f_frsize;
    EXPECT_LE(t.allocated[0], used);
}

TEST(Walker, SizesTimesAndKinds) {
    TempDir d;
    make_file(d / "one", 1, 1);
    make_file(d / "hole", 1 << 20);
    make_file(d / "old", 1, 1);
    make_file(d / "new", 1, 1);
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
    const timespec mid_time[2] = {{0, 0}, {1600000000, 0}};
    for (const char* name : {"one", "hole", "fifo"})
        ASSERT_EQ(utimensat(AT_FDCWD, (d / name).c_str(), mid_time, 0), 0);
    const timespec old_time[2] = {{0, 0}, {-86400, 0}};  // 1969-12-31
    ASSERT_EQ(utimensat(AT_FDCWD, (d / "old").c_str(), old_time, 0), 0);
    const timespec new_time[2] = {{0, 0}, {1700000000, 999}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d / "new").c_str(), new_time, 0), 0);
    JobProgress progress;
    const FileTree t = walk_folder(d.path, progress);
    std::map<std::string, NodeId> by_name;
    for (NodeId i = 1; i < t.node_count(); ++i) by_name[std::string(t.name(i))] = i;
    ASSERT_EQ(by_name.size(), 5u);
    // Progress goes by what the files occupy, as the disk's used space does:
    // the hole's megabyte would fill the bar of a nearly empty disk at once.
    EXPECT_EQ(progress.bytes.load(), t.allocated[0]);
    struct stat st;
    ASSERT_EQ(stat((d / "one").c_str(), &st), 0);
    EXPECT_EQ(t.allocated[by_name["one"]], static_cast<std::uint64_t>(st.st_blocks) * 512);
    EXPECT_GT(t.allocated[by_name["one"]], 0u);
    EXPECT_EQ(t.size[by_name["hole"]], 1u << 20);
    EXPECT_EQ(t.allocated[by_name["hole"]], 0u);  // real allocation, not rounded size
    EXPECT_EQ(t.modified[by_name["old"]], 0u);
    EXPECT_EQ(t.modified[by_name["new"]], 1700000000u);
    EXPECT_EQ(t.modified[by_name["one"]], 1600000000u);
    EXPECT_EQ(t.modified[0], 1700000000u);  // the newest below the root
    EXPECT_FALSE(t.is_dir(by_name["fifo"]));  // listed, never opened
}

TEST(Walker, HardLinkedFileCountsOnceUnderItsSmallestPath) {
    TempDir d;
    make_dir(d / "z");
    make_dir(d / "m");
    make_file(d / "z/a", 4096, 4096);
    make_hard_link(d / "z/a", d / "m/b");
    make_hard_link(d / "z/a", d / "m/c");
    make_file(d / "single", 10, 10);  // one name in the tree, more outside it
    TempDir outside;
    make_hard_link(d / "single", outside / "elsewhere");
    for (int run = 0; run < 2; ++run) {
        const FileTree t = walk_folder(d.path);
        std::map<std::string, std::uint8_t> flags;
        for (NodeId i = 1; i < t.node_count(); ++i) flags[t.path_of(i)] = t.flags[i];
        EXPECT_EQ(flags[d / "m/b"], 0) << "m/b sorts before z/a, so it keeps the space";
        EXPECT_EQ(flags[d / "m/c"], NODE_HARDLINK);
        EXPECT_EQ(flags[d / "z/a"], NODE_HARDLINK);
        EXPECT_EQ(flags[d / "single"], 0);
        EXPECT_EQ(t.size[0], 4096u + 10u);
        EXPECT_EQ(t.files[0], 4u);
        // Every name of a file with several is kept with the file's identity.
        std::map<std::string, std::uint64_t> inode;
        for (const LinkedName& l : t.linked_names) inode[t.path_of(l.node)] = l.inode;
        ASSERT_EQ(inode.size(), 4u);
        EXPECT_EQ(inode[d / "m/b"], inode[d / "z/a"]);
        EXPECT_EQ(inode[d / "m/c"], inode[d / "z/a"]);
        EXPECT_NE(inode[d / "single"], inode[d / "z/a"]);
    }
}

TEST(Walker, EmptyAndMissingFolders) {
    TempDir d;
    make_dir(d / "empty");
    const FileTree t = walk_folder(d / "empty");
    EXPECT_EQ(t.node_count(), 1u);
    EXPECT_EQ(t.flags[0], NODE_DIR);

    const FileTree missing = walk_folder(d / "missing");
    EXPECT_EQ(missing.node_count(), 1u);
    EXPECT_EQ(missing.flags[0], NODE_DIR | NODE_UNREADABLE);

    make_file(d / "file", 1, 1);
    EXPECT_EQ(walk_folder(d / "file").flags[0], NODE_DIR | NODE_UNREADABLE);
    EXPECT_EQ(walk_folder("").flags[0], NODE_DIR | NODE_UNREADABLE);
}

TEST(Walker, RootGivenThroughALinkIsFollowedAndNamedAsGiven) {
    TempDir d;
    make_dir(d / "real");
    make_file(d / "real/f", 7, 7);
    make_symlink("real", d / "via");
    const FileTree t = walk_folder(d / "via/");
    ASSERT_EQ(t.node_count(), 2u);
    EXPECT_EQ(t.path_of(1), d / "via/f");
    EXPECT_EQ(t.size[0], 7u);
}

TEST(Walker, ListsPathsLongerThanPathMax) {
    TempDir d;
    const std::string component(200, 'n');
    std::string expected = d.path;
    int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 25; ++level) {
        const std::string name = component + std::to_string(level);
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        expected += "/" + name;
    }
    const int file = openat(fd, "deep.bin", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, 1234), 0);
    close(file);
    close(fd);
    expected += "/deep.bin";
    ASSERT_GT(expected.size(), static_cast<std::size_t>(PATH_MAX));

    const FileTree t = walk_folder(d.path);
    EXPECT_EQ(t.node_count(), 27u);
    const NodeId deepest = static_cast<NodeId>(t.node_count() - 1);
    EXPECT_EQ(t.name(deepest), "deep.bin");
    EXPECT_EQ(t.path_of(deepest), expected);
    EXPECT_EQ(t.size[0], 1234u);
    for (NodeId i = 0; i < t.node_count(); ++i) EXPECT_FALSE(t.flags[i] & NODE_UNREADABLE);
}

// Every folder's totals are what it holds: sizes and space of what it holds
// (a further hard-link name's space not counted), files and folders below it;
// its space also counts its own blocks, as on disk (none when left out).
void expect_totals_add_up(const FileTree& t) {
    const std::size_t n = t.node_count();
    std::vector<std::uint64_t> size(n), allocated(n);
    std::vector<std::uint32_t> files(n), folders(n);
    for (NodeId i = 1; i < n; ++i) {
        const NodeId p = t.parent[i];
        if (!(t.flags[i] & NODE_HARDLINK)) {
            size[p] += t.size[i];
            allocated[p] += t.allocated[i];
        }
        files[p] += t.is_dir(i) ? t.files[i] : 1;
        folders[p] += t.is_dir(i) ? t.folders[i] + 1 : 0;
    }
    for (NodeId i = 0; i < n; ++i) {
        if (!t.is_dir(i)) continue;
        std::uint64_t own = 0;
        if (!(t.flags[i] & NODE_EXCLUDED)) {
            struct stat st {};
            ASSERT_EQ(lstat(t.path_of(i).c_str(), &st), 0) << t.path_of(i);
            own = static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
        ASSERT_EQ(t.size[i], size[i]) << t.path_of(i);
        ASSERT_EQ(t.allocated[i], allocated[i] + own) << t.path_of(i);
        ASSERT_EQ(t.files[i], files[i]) << t.path_of(i);
        ASSERT_EQ(t.folders[i], folders[i]) << t.path_of(i);
    }
}

// The names below each node, by path: what a folder holds.
std::map<std::string, std::set<std::string>> contents_of(const FileTree& t) {
    std::map<std::string, std::set<std::string>> held;
    for (NodeId i = 0; i < t.node_count(); ++i) {
        if (t.is_dir(i)) held[t.path_of(i)];
        if (i > 0) held[t.path_of(t.parent[i])].insert(std::string(t.name(i)));
    }
    return held;
}

// Stopped after a known number of folders (one read at a time, so exactly
// that many) and kept: what was read is whole, what was not is flagged, and
// the totals add up.
TEST(Walker, StoppedHalfWayKeepsWhatItReadAndFlagsTheRest) {
    TempDir d;
    build_awkward_tree(d);
    const auto whole = contents_of(walk_folder(d.path));
    for (const int stop_after : {1, 10, 30}) {
        SCOPED_TRACE(std::to_string(stop_after) + " folders read");
        JobProgress progress;
        progress.keep_partial = true;
        ScanOptions options;
        options.io_threads = 1;
        std::atomic<int> read{0};
        options.on_folder_read = [&] {
            if (++read == stop_after) progress.cancel = true;
        };
        FileTree t;
        t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
        EXPECT_FALSE(walk_tree(t, 0, d.path, progress, options));
        t.aggregate();
        expect_parents_first(t);
        expect_totals_add_up(t);
        const auto held = contents_of(t);
        int settled = 0, waiting = 0;
        for (NodeId i = 0; i < t.node_count(); ++i) {
            if (!t.is_dir(i) || (t.flags[i] & NODE_EXCLUDED)) continue;
            const std::string path = t.path_of(i);
            ASSERT_TRUE(whole.contains(path)) << path;
            if (t.flags[i] & NODE_NOT_READ) {
                ++waiting;
                EXPECT_TRUE(t.flags[i] & NODE_UNREADABLE) << path;
                EXPECT_TRUE(held.at(path).empty()) << path;
            } else {
                ++settled;
                EXPECT_EQ(held.at(path), whole.at(path)) << path;
            }
        }
        EXPECT_EQ(settled, stop_after);
        EXPECT_GT(waiting, 0);
    }
}

// A walk that shows itself as it grows: each snapshot is a tree whose totals
// add up, sorted largest first, whose folders not read yet hold nothing, and
// whose ids name the same items in the finished tree. The third snapshot is
// the first one patched up to date, not a new copy.
TEST(Walker, SnapshotsWhileWalkingAddUpAndKeepTheirIds) {
    TempDir d;
    build_awkward_tree(d);
    auto feed = std::make_shared<ScanFeed>();
    ScanOptions options;
    options.io_threads = 1;
    options.feed = feed;
    std::shared_ptr<ScanData> shown;
    std::vector<FileTree> seen;
    std::vector<const ScanData*> addresses;
    int read = 0;
    // The one worker waits at these folders until the window has the snapshot.
    options.on_folder_read = [&] {
        ++read;
        if (read != 3 && read != 12 && read != 25) return;
        feed->wanted = true;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!take_snapshot(*feed, shown) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(shown) << "no snapshot at folder " << read;
        const ScanData& data = *shown;
        EXPECT_EQ(data.state, TreeState::Reading);
        EXPECT_TRUE(data.ids_carry_over);
        EXPECT_EQ(data.generation, seen.size() + 1);
        const FileTree& t = data.tree;
        for (NodeId i = 0; i < t.node_count(); ++i) {
            const auto kids = data.index.children_of(i);
            std::size_t count = 0;
            for (std::size_t k = 0; k < kids.size(); ++k) {
                ASSERT_EQ(t.parent[kids[k]], i);
                if (k > 0) {
                    ASSERT_GE(t.size[kids[k - 1]], t.size[kids[k]]) << t.path_of(i);
                }
                ++count;
            }
            if (t.flags[i] & NODE_NOT_READ) {
                EXPECT_EQ(count, 0u) << t.path_of(i);
            }
        }
        seen.push_back(t);
        addresses.push_back(&data);
    };
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    JobProgress progress;
    EXPECT_TRUE(walk_tree(t, 0, d.path, progress, options));
    t.aggregate();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(addresses[2], addresses[0]);
    std::size_t before = 0;
    for (const FileTree& snapshot : seen) {
        expect_totals_add_up(snapshot);
        EXPECT_GT(snapshot.node_count(), before);
        before = snapshot.node_count();
        for (NodeId i = 0; i < snapshot.node_count(); ++i) {
            ASSERT_EQ(snapshot.parent[i], t.parent[i]);
            ASSERT_EQ(snapshot.name(i), t.name(i));
            if (snapshot.is_dir(i)) {
                EXPECT_LE(snapshot.files[i], t.files[i]);
            }
        }
    }
    for (NodeId i = 0; i < t.node_count(); ++i) EXPECT_FALSE(t.flags[i] & NODE_NOT_READ) << t.path_of(i);
}

TEST(Walker, CancelledBeforeStartListsNothing) {
    TempDir d;
    build_awkward_tree(d);
    JobProgress progress;
    progress.cancel = true;
    const FileTree t = walk_folder(d.path, progress);
    EXPECT_EQ(t.node_count(), 1u);
    EXPECT_EQ(progress.done.load(), 0u);
}

TEST(Walker, FullTreeStopsStoringAndMarksWhatIsMissing) {
    TempDir d;
    build_awkward_tree(d);
    const std::size_t whole = walk_folder(d.path).node_count();
    FileTree t;
    t.max_nodes = whole / 3;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    JobProgress progress;
    walk_tree(t, 0, d.path, progress);
    t.aggregate();
    EXPECT_TRUE(t.limit_reached);
    EXPECT_LE(t.node_count(), t.max_nodes);
    expect_parents_first(t);
    std::size_t unreadable = 0, file_nodes = 0;
    for (NodeId i = 0; i < t.node_count(); ++i) {
        if (t.flags[i] & NODE_UNREADABLE) ++unreadable;
        if (!t.is_dir(i)) ++file_nodes;
    }
    EXPECT_GT(unreadable, 0u);
    EXPECT_EQ(t.files[0], file_nodes);  // what is stored adds up
}

// A mount point inside the scanned folder is another file system: listed,
// flagged, never entered.
TEST(Walker, NeverLeavesTheFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir d;
    make_dir(d / "mnt");
    make_file(d / "kept", 10, 10);
    if (mount("ombrel-test", (d / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{d / "mnt"};
    make_file(d / "mnt/inside", 1000, 1000);
    const FileTree t = walk_folder(d.path);
    ASSERT_EQ(t.node_count(), 3u);
    std::map<std::string, std::uint8_t> flags;
    for (NodeId i = 1; i < t.node_count(); ++i) flags[std::string(t.name(i))] = t.flags[i];
    EXPECT_EQ(flags, (std::map<std::string, std::uint8_t>{{"kept", 0}, {"mnt", NODE_DIR | NODE_EXCLUDED | NODE_OTHER_MOUNT}}));
    EXPECT_EQ(t.size[0], 10u);
}

// A folder swapped for a link to elsewhere while the walk runs must not bring
// the other tree in, also for its sub-folders that are opened long after it
// was listed (a wide folder spends the descriptors kept for them).
TEST(Walker, FolderSwappedForALinkIsNeverFollowed) {
    TempDir d;
    make_dir(d / "root");
    make_dir(d / "root/A");
    make_dir(d / "outside");
    for (int k = 0; k < 3000; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "d%04d", k);
        make_dir(d / "root/A/" + name);
        make_file(d / "root/A/" + name + "/mine", 1, 1);
        make_dir(d / "outside/" + name);
        make_file(d / "outside/" + name + "/secret", 1, 1);
    }
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = d / "root/A", away = d / "root/A.away", outside = d / "outside";
        while (!stop) {
            if (rename(a.c_str(), away.c_str()) != 0) continue;
            (void)!symlink(outside.c_str(), a.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            unlink(a.c_str());
            (void)!rename(away.c_str(), a.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int walks_that_listed_a = 0;
    for (int run = 0; run < 40 && walks_that_listed_a < 15; ++run) {
        const FileTree t = walk_folder(d / "root");
        bool listed_a = false;
        for (NodeId i = 1; i < t.node_count(); ++i) {
            ASSERT_NE(t.name(i), "secret") << t.path_of(i);
            if (t.name(i) == "A" && t.parent[i] == 0) listed_a = true;
        }
        walks_that_listed_a += listed_a;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(walks_that_listed_a, 0);
}

// Sub-folders renamed back and forth while the walk runs: those opened after
// their parent was listed (past the descriptors kept for them, 256 of 1,000
// here) are often no longer at the name listed. Each holds one file, so a
// folder stored without it and unflagged would pass missing contents off as
// none: every one must hold its file or be flagged unreadable.
TEST(Walker, FoldersRenamedDuringTheWalkAreFlaggedNeverEmpty) {
    TempDir d;
    make_dir(d / "A");
    constexpr int COUNT = 1000;
    for (int k = 0; k < COUNT; ++k) {
        make_dir(d / "A/d" + std::to_string(k));
        make_file(d / "A/d" + std::to_string(k) + "/mine", 1, 1);
    }
    // Whole sweeps one way, then back: each folder spends about half the walk
    // under the name it may not have been listed by.
    struct Renamer {
        std::atomic<bool> stop{false};
        std::thread thread;
        // Stopped on every way out, a failed assertion's too.
        ~Renamer() {
            stop = true;
            thread.join();
        }
    } renamer;
    renamer.thread = std::thread([&stop = renamer.stop, a = d / "A/"] {
        for (bool there = true; !stop; there = !there) {
            for (int k = 0; k < COUNT && !stop; ++k) {
                const std::string d_name = a + "d" + std::to_string(k), e_name = a + "e" + std::to_string(k);
                (void)!rename((there ? d_name : e_name).c_str(), (there ? e_name : d_name).c_str());
            }
        }
    });
    int walks = 0, walks_that_flagged = 0;
    for (; walks < 40 && walks_that_flagged < 3; ++walks) {
        const FileTree t = walk_folder(d.path);
        ASSERT_GE(t.node_count(), 2u);
        ASSERT_EQ(t.name(1), "A");
        ASSERT_FALSE(t.flags[1] & NODE_UNREADABLE);
        std::size_t flagged = 0, listed = 0;
        for (NodeId i = 2; i < t.node_count(); ++i) {
            if (t.parent[i] != 1) continue;
            ++listed;
            if (t.flags[i] & NODE_UNREADABLE) ++flagged;
            else ASSERT_EQ(t.files[i], 1u) << t.path_of(i) << " is stored as empty, unflagged";
        }
        ASSERT_GT(listed, 0u);
        walks_that_flagged += flagged > 0;
    }
    // The race was run, not missed: some walks met folders gone from their names.
    EXPECT_GT(walks_that_flagged, 0) << walks << " walks";
}

// Bind mounts inside the tree, of a folder or of one file of the same file
// system, are other mounts: their space is counted where it really lies, once.
TEST(Walker, BindMountsInsideTheTreeAreNotEntered) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir d;
    make_dir(d / "real");
    make_file(d / "real/data", 1000, 1000);
    make_file(d / "big", 10000, 10000);
    make_dir(d / "bound-folder");
    make_file(d / "bound-file", 0);
    struct Unmount {
        std::vector<std::string> at;
        ~Unmount() {
            for (auto it = at.rbegin(); it != at.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        }
    } unmount;
    for (const auto& [from, to] : {std::pair{d / "real", d / "bound-folder"}, std::pair{d / "big", d / "bound-file"}}) {
        if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
        unmount.at.push_back(to);
    }
    const FileTree t = walk_folder(d.path);
    std::map<std::string, std::uint8_t> names;
    for (NodeId i = 1; i < t.node_count(); ++i) names[t.path_of(i).substr(d.path.size() + 1)] = t.flags[i];
    const std::uint8_t other = NODE_EXCLUDED | NODE_OTHER_MOUNT;
    EXPECT_EQ(names, (std::map<std::string, std::uint8_t>{{"real", NODE_DIR},
                                                          {"real/data", 0},
                                                          {"big", 0},
                                                          {"bound-folder", NODE_DIR | other},
                                                          {"bound-file", other}}));
    EXPECT_EQ(t.size[0], 11000u);
    EXPECT_EQ(t.flags[0], NODE_DIR);
}

// Asked to, the walk enters the file systems mounted inside the tree, never a
// kernel's, and reads a folder reached twice through a bind mount once; a bind
// mount of one file is listed, never counted.
TEST(Walker, CrossingMountsCountsEveryFileOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir d;
    make_dir(d / "real");
    make_file(d / "real/data", 1000, 1000);
    make_file(d / "big", 10000, 10000);
    make_dir(d / "bound-folder");
    make_file(d / "bound-file", 0);
    make_dir(d / "tmp");
    make_dir(d / "proc");
    struct Unmount {
        std::vector<std::string> at;
        ~Unmount() {
            for (auto it = at.rbegin(); it != at.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        }
    } unmount;
    for (const auto& [from, to] : {std::pair{d / "real", d / "bound-folder"}, std::pair{d / "big", d / "bound-file"}}) {
        if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
        unmount.at.push_back(to);
    }
    if (mount("ombrel-test", (d / "tmp").c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
    unmount.at.push_back(d / "tmp");
    make_dir(d / "tmp/sub");
    make_file(d / "tmp/sub/on-tmpfs", 300, 300);
    if (mount("proc", (d / "proc").c_str(), "proc", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount proc here";
    unmount.at.push_back(d / "proc");

    ScanOptions options;
    options.cross_mounts = true;
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    JobProgress progress;
    walk_tree(t, 0, d.path, progress, options);
    t.aggregate();
    std::map<std::string, std::uint8_t> flags;
    for (NodeId i = 1; i < t.node_count(); ++i) flags[t.path_of(i).substr(d.path.size() + 1)] = t.flags[i];
    // data under one of its two folders, the other left out as read already.
    const bool real_read = flags.contains("real/data");
    EXPECT_NE(real_read, flags.contains("bound-folder/data"));
    EXPECT_TRUE(flags.at(real_read ? "bound-folder" : "real") & NODE_EXCLUDED);
    EXPECT_EQ(flags.at("tmp/sub/on-tmpfs"), 0);
    EXPECT_EQ(flags.at("proc"), NODE_DIR | NODE_EXCLUDED | NODE_OTHER_MOUNT);
    for (const auto& [path, f] : flags) EXPECT_FALSE(path.starts_with("proc/")) << path;
    EXPECT_EQ(flags.at("bound-file"), NODE_EXCLUDED | NODE_OTHER_MOUNT);
    EXPECT_EQ(t.size[0], 10000u + 1000u + 300u);
}

// Entries that vanish while a folder is listed are left out; the folder stays
// readable. A folder that can be read but not searched is flagged.
TEST(Walker, VanishingEntriesAreSkippedAndUnsearchableFoldersFlagged) {
    TempDir d;
    make_dir(d / "busy");
    for (int k = 0; k < 200; ++k) make_file(d / "busy/stay" + std::to_string(k), 10, 10);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (unsigned n = 0; !stop; ++n) {
            const std::string f = d / "busy/gone" + std::to_string(n % 50);
            make_file(f, 1, 1);
            unlink(f.c_str());
        }
    });
    for (int run = 0; run < 20; ++run) {
        const FileTree t = walk_folder(d.path);
        for (NodeId i = 0; i < t.node_count(); ++i) ASSERT_FALSE(t.flags[i] & NODE_UNREADABLE) << t.path_of(i);
        ASSERT_GE(t.files[0], 200u);
    }
    stop = true;
    churn.join();

    if (geteuid() != 0) return;
    // Checked as another user: root may search any folder.
    make_dir(d / "tree");
    make_dir(d / "tree/no-search");
    make_file(d / "tree/no-search/hidden", 5, 5);
    make_file(d / "tree/seen", 7, 7);
    ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((d / "tree/no-search").c_str(), 0444), 0);
    const auto r = run_program({OMBREL_SCAN_TOOL, "--engine", "walk", "--tsv", "-", d / "tree"}, 65534);
    ASSERT_EQ(r.status, 0) << r.err;
    // Its own blocks count; nothing below it does.
    struct stat folder {};
    ASSERT_EQ(stat((d / "tree/no-search").c_str(), &folder), 0);
    EXPECT_NE(r.out.find(d / "tree/no-search\td\t0\t" + std::to_string(folder.st_blocks * 512) + "\t0\t0\t"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\t3\n"), std::string::npos) << r.out;  // folder (1) + unreadable (2)
}

// Several lower layers of an overlay give the same inode numbers on different
// devices: those are different files, not names of one.
TEST(Walker, HardLinksAreOneFileOnlyOnOneDevice) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir d;
    for (const char* dir : {"one", "two", "upper", "work", "merged"}) make_dir(d / dir);
    struct Unmount {
        std::vector<std::string> at;
        ~Unmount() {
            for (auto it = at.rbegin(); it != at.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        }
    } unmount;
    for (const char* layer : {"one", "two"}) {
        if (mount("ombrel-test", (d / layer).c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs";
        unmount.at.push_back(d / layer);
    }
    // The same history on both fresh file systems gives the same inode numbers.
    for (const char* layer : {"one", "two"}) {
        make_dir(d / layer + "/" + layer);
        make_file(d / layer + "/" + layer + "/file", 3000, 3000);
        make_hard_link(d / layer + "/" + layer + "/file", d / layer + "/" + layer + "/again");
    }
    const std::string options = "lowerdir=" + (d / "one") + ":" + (d / "two");
    if (mount("overlay", (d / "merged").c_str(), "overlay", MS_RDONLY, options.c_str()) != 0)
        GTEST_SKIP() << "no overlay file system here";
    unmount.at.push_back(d / "merged");
    struct stat a, b;
    ASSERT_EQ(stat((d / "merged/one/file").c_str(), &a), 0);
    ASSERT_EQ(stat((d / "merged/two/file").c_str(), &b), 0);
    if (a.st_ino != b.st_ino || a.st_dev == b.st_dev) GTEST_SKIP() << "the layers do not share inode numbers here";

    const FileTree t = walk_folder(d / "merged");
    int kept = 0, links = 0;
    for (NodeId i = 1; i < t.node_count(); ++i)
        if (!t.is_dir(i)) (t.flags[i] & NODE_HARDLINK ? links : kept)++;
    EXPECT_EQ(kept, 2);   // one file per layer
    EXPECT_EQ(links, 2);  // and its second name
    EXPECT_EQ(t.size[0], 6000u);
}

}  // namespace

namespace {

// Relative path → flags of every node, with the folders' subtree sizes.
std::map<std::string, std::pair<std::uint8_t, std::uint64_t>> flagged(const FileTree& t) {
    std::map<std::string, std::pair<std::uint8_t, std::uint64_t>> out;
    const std::string root = t.path_of(0);
    for (NodeId i = 1; i < t.node_count(); ++i) out[t.path_of(i).substr(root.size() + 1)] = {t.flags[i], t.size[i]};
    return out;
}

FileTree walk_with(const std::string& root, std::vector<std::string> patterns, bool caches, JobProgress& progress) {
    ScanOptions options;
    auto rules = compile_exclude_rules(patterns);
    EXPECT_TRUE(rules) << (rules ? "" : rules.error());
    if (rules) options.exclude = std::make_shared<const ExcludeRules>(std::move(*rules));
    options.exclude_caches = caches;
    FileTree t;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    walk_tree(t, 0, root, progress, options);
    t.aggregate();
    return t;
}

}  // namespace

// What the rules leave out is listed, flagged and empty; nothing below an
// excluded folder is read, and the totals are those of what is left.
TEST(Walker, ExcludedEntriesAreListedButNeverRead) {
    TempDir d;
    make_file(d / "keep.txt", 10, 10);
    make_dir(d / "build");
    for (int i = 0; i < 30; ++i) make_file(d / ("build/out" + std::to_string(i)), 100, 100);
    make_dir(d / "src");
    make_file(d / "src/a.o", 50, 50);
    make_file(d / "src/b.c", 5, 5);
    make_dir(d / "src/x.o");  // a folder named like a file pattern
    make_file(d / "src/x.o/inner", 7, 7);
    make_dir(d / "src/build");
    make_file(d / "src/build/deep", 9, 9);
    make_dir(d / "with space");
    make_file(d / "with space/name \xFF.bin", 3, 3);
    make_dir(d / "tagged");
    const std::string tag = "Signature: 8a477f597d28d172789f06886806bc55\n# a cache\n";
    const std::string fake = "Signature: 8a477f597d28d172789f06886806bc5\n";  // one digit short
    {
        const int fd = open((d / "tagged/CACHEDIR.TAG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(fd, tag.data(), tag.size()), static_cast<ssize_t>(tag.size()));
        close(fd);
    }
    make_file(d / "tagged/blob", 1000, 1000);
    make_dir(d / "faketag");
    {
        const int fd = open((d / "faketag/CACHEDIR.TAG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(fd, fake.data(), fake.size()), static_cast<ssize_t>(fake.size()));
        close(fd);
    }
    make_file(d / "faketag/blob", 2000, 2000);
    const std::uint64_t tags = tag.size() + fake.size();
    const std::uint64_t everything = 10 + 3000 + 50 + 5 + 7 + 9 + 3 + 1000 + 2000 + tags;

    const struct {
        std::vector<std::string> patterns;
        bool caches;
        std::vector<std::string> excluded;  // relative paths flagged, in order
        std::uint64_t size;                 // of the root
    } cases[] = {
        {{}, false, {}, everything},
        {{"build"}, false, {"build", "src/build"}, everything - 3000 - 9},
        {{"/build"}, false, {"build"}, everything - 3000},
        {{"*.o"}, false, {"src/a.o", "src/x.o"}, everything - 50 - 7},
        {{"*.o/"}, false, {"src/x.o"}, everything - 7},
        {{"src/**/deep", "with space/*"}, false, {"src/build/deep", "with space/name \xFF.bin"}, everything - 9 - 3},
        {{"**/b?c", "k*.txt"}, false, {"keep.txt", "src/b.c"}, everything - 10 - 5},
        {{"**/?.c"}, false, {"src/b.c"}, everything - 5},
        {{}, true, {"tagged"}, everything - 1000 - tag.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.patterns) + (c.caches ? " +caches" : ""));
        JobProgress progress;
        const FileTree t = walk_with(d.path, c.patterns, c.caches, progress);
        std::vector<std::string> excluded;
        std::uint64_t listed_below_excluded = 0;
        for (const auto& [rel, fs] : flagged(t)) {
            if (fs.first & NODE_EXCLUDED) {
                excluded.push_back(rel);
                EXPECT_EQ(fs.second, 0u) << rel;
            }
        }
        for (NodeId i = 1; i < t.node_count(); ++i)
            if (t.flags[t.parent[i]] & NODE_EXCLUDED) ++listed_below_excluded;
        EXPECT_EQ(excluded, c.excluded);
        EXPECT_EQ(listed_below_excluded, 0u);
        EXPECT_EQ(t.size[0], c.size);
        // Listed entries are counted as they are read: an excluded folder's
        // contents never were.
        EXPECT_EQ(progress.done.load(), t.node_count() - 1);
    }
}

// Asked to, the walk keeps every entry's owner, group and mode, one per node;
// otherwise it spends nothing on them.
TEST(Walker, KeepsOwnersWhenAsked) {
    TempDir d;
    make_dir(d / "sub");
    make_file(d / "sub/file", 10, 10);
    make_file(d / "top", 5, 5);
    ASSERT_EQ(chmod((d / "top").c_str(), 0640), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((d / "top").c_str(), 4321, 8765), 0);
    }
    ScanOptions options;
    options.keep_owners = true;
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    JobProgress progress;
    walk_tree(t, 0, d.path, progress, options);
    ASSERT_TRUE(t.has_owners());
    ASSERT_EQ(t.uid.size(), t.node_count());
    ASSERT_EQ(t.mode.size(), t.node_count());
    for (NodeId i = 0; i < t.node_count(); ++i) {
        struct stat st;
        ASSERT_EQ(lstat(t.path_of(i).c_str(), &st), 0) << t.path_of(i);
        EXPECT_EQ(t.uid[i], st.st_uid) << t.path_of(i);
        EXPECT_EQ(t.gid[i], st.st_gid) << t.path_of(i);
        EXPECT_EQ(t.mode[i], static_cast<std::uint16_t>(st.st_mode)) << t.path_of(i);
    }
    EXPECT_FALSE(walk_folder(d.path).has_owners());
}
