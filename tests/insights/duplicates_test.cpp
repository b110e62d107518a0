#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <utility>

#include "insights/duplicates.h"
#include "scanner/scan_driver.h"
#include "scanner/walker.h"
#include "../scanner/temp_tree.h"

namespace {

DuplicateReport search(const FileTree& t) {
    JobProgress progress;
    return run_duplicate_search(t, progress);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Duplicates, CopiesGroupAndLookalikesDoNot) {
    TempDir d;
    make_dir(d / "x");
    for (const char* name : {"a", "x/b", "x/c"}) make_file(d / name, 5000, 5000);
    // Same size, different bytes: no group and nothing skipped.
    make_file(d / "other", 4000, 4000);
    make_file(d / "other2", 4000);
    make_file(d / "empty1", 0);
    make_file(d / "empty2", 0);
    const FileTree t = walk_folder(d.path);
    JobProgress progress;
    const DuplicateReport r = run_duplicate_search(t, progress);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(sorted(group_paths(t, r.groups[0])), (std::vector<std::string>{d / "a", d / "x/b", d / "x/c"}));
    EXPECT_EQ(r.groups[0].size, 5000u);
    EXPECT_EQ(reclaimable_bytes(r.groups[0]), 10000u);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.hard_links_skipped, 0u);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(progress.bytes.load(), 3u * 5000 + 2 * 4000);  // hashing only, not the byte comparison
    EXPECT_EQ(progress.total.load(), 5u);  // the files sharing a size with another
    EXPECT_EQ(progress.done.load(), 5u);
}

TEST(Duplicates, HardLinkNamesAreOneFile) {
    TempDir d;
    make_file(d / "a", 100, 100);
    make_hard_link(d / "a", d / "b");
    const DuplicateReport r = search(walk_folder(d.path));
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.hard_links_skipped, 1u);
    EXPECT_EQ(r.skipped, 0u);
}

TEST(Duplicates, FileChangedSinceTheScanIsSkipped) {
    TempDir d;
    make_file(d / "a", 100, 100);
    make_file(d / "b", 100, 100);
    const FileTree t = walk_folder(d.path);
    make_file(d / "b", 101, 101);
    const DuplicateReport r = search(t);
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.skipped, 1u);
}

// Names that held regular files at scan time and are now a link, a FIFO and a
// folder: each is skipped, and the FIFO is never opened for a blocking read.
TEST(Duplicates, NonRegularFilesAreSkippedWithoutBlocking) {
    TempDir d;
    make_file(d / "real1", 6, 6);
    make_file(d / "real2", 6, 6);
    make_symlink("real1", d / "link");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
    make_dir(d / "folder");
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    for (const char* name : {"real1", "link", "fifo", "folder", "real2"}) t.push_node(0, name, 6, 6, 0, 0);
    t.aggregate();
    const DuplicateReport r = search(t);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(group_paths(t, r.groups[0]), (std::vector<std::string>{d / "real1", d / "real2"}));
    EXPECT_EQ(r.skipped, 3u);
}

// A file of `size` bytes in the folder open at `dir`, the first `written` real
// data, the rest a hole.
void make_file_at(int dir, const char* name, std::uint64_t size, std::uint64_t written) {
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    const std::string data(written, 'x');
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
}

// Files deeper than PATH_MAX are hashed, compared byte by byte from memory
// and again from disk (too large to hold), and told apart from further names
// of one file, as files anywhere else are.
TEST(Duplicates, FilesAtPathsLongerThanPathMaxAreCandidates) {
    TempDir d;
    int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string deep = d.path;
    for (int level = 0; deep.size() < PATH_MAX + 100; ++level) {
        const std::string name = std::string(200, 'n') + std::to_string(level);
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep += "/" + name;
    }
    struct Close {
        int fd;
        ~Close() { close(fd); }
    } deep_folder{fd};
    constexpr std::uint64_t BIG = 6u << 20;  // more than a run holds in memory
    ASSERT_NO_FATAL_FAILURE(make_file_at(fd, "copy1", 5000, 5000));
    ASSERT_NO_FATAL_FAILURE(make_file_at(fd, "copy2", 5000, 5000));
    ASSERT_NO_FATAL_FAILURE(make_file_at(fd, "lookalike", 5000, 4000));
    ASSERT_NO_FATAL_FAILURE(make_file_at(fd, "big1", BIG, 0));
    ASSERT_EQ(linkat(fd, "copy1", fd, "copy1-again", 0), 0);
    make_file(d / "copy3", 5000, 5000);
    make_file(d / "big2", BIG);

    const FileTree t = walk_folder(d.path);
    const DuplicateReport r = search(t);
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(sorted(group_paths(t, r.groups[0])), sorted({deep + "/big1", d / "big2"}));
    // Either name of the linked file may be the one kept: the first listed.
    std::vector<std::string> copies = group_paths(t, r.groups[1]);
    for (std::string& p : copies)
        if (p == deep + "/copy1-again") p = deep + "/copy1";
    EXPECT_EQ(sorted(copies), sorted({deep + "/copy1", deep + "/copy2", d / "copy3"}));
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.hard_links_skipped, 1u);
}

TEST(Duplicates, GroupsSortByReclaimableBytes) {
    TempDir d;
    // Holes read as zeros: equal contents without writing the bytes.
    for (int i = 0; i < 5; ++i) make_file(d / ("small" + std::to_string(i)), 1 << 20);
    for (int i = 0; i < 2; ++i) make_file(d / ("big" + std::to_string(i)), 10 << 20);
    const DuplicateReport r = search(walk_folder(d.path));
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0].size, 10u << 20);  // 10 MB reclaimable against 4 MB
    EXPECT_EQ(r.groups[0].nodes.size(), 2u);
    EXPECT_EQ(r.groups[1].nodes.size(), 5u);
}

TEST(Duplicates, CancelDuringHashingKeepsFinishedSizes) {
    TempDir d;
    make_file(d / "s1", 10, 10);
    make_file(d / "s2", 10, 10);
    make_file(d / "l1", 64 << 20);
    make_file(d / "l2", 64 << 20);
    const FileTree t = walk_folder(d.path);
    JobProgress progress;
    DuplicateReport r;
    std::thread job([&] { r = run_duplicate_search(t, progress); });
    while (progress.bytes.load() < 20 + (1 << 20)) std::this_thread::yield();
    progress.cancel = true;
    job.join();
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].size, 10u);
    // The files being hashed at that moment: one per core at most.
    EXPECT_GE(r.skipped, 1u);
    EXPECT_LE(r.skipped, 2u);
    EXPECT_LT(progress.bytes.load(), 20u + (128u << 20));
}

TEST(Duplicates, DeletedItemsAreNotCandidates) {
    TempDir d;
    make_dir(d / "gone");
    make_file(d / "a", 50, 50);
    make_file(d / "gone/b", 50, 50);
    FileTree t = walk_folder(d.path);
    for (NodeId i = 1; i < t.node_count(); ++i)
        if (t.name(i) == "gone") t.mark_deleted(i);
    const DuplicateReport r = search(t);
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.skipped, 0u);
}

// A file hashed under one name that is then gone, its inode number now held
// by another file under another name, is no hard link of that name: the new
// file keeps its place and finds its copy. The swap happens between the sizes,
// after "a" was hashed and closed and before "b" is opened. Renaming the same
// inode to "b" always gives "b" the recorded number; deleting "a" and creating
// "b" does when the file system hands a freed number out again (ext4 does).
TEST(Duplicates, InodeNumberTakenOverDuringTheSearchIsNoHardLink) {
    enum class Swap { RenameAndRewrite, DeleteAndCreate };
    bool reused_by_new_file = false;
    for (const Swap swap : {Swap::RenameAndRewrite, Swap::DeleteAndCreate}) {
        SCOPED_TRACE(swap == Swap::RenameAndRewrite ? "rename and rewrite" : "delete and create");
        TempDir d;
        make_file(d / "a", 10, 10);
        make_file(d / "a2", 10, 5);  // same size, other bytes: hashed, never compared
        make_file(d / "c", 20, 20);
        FileTree t;
        t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
        for (const auto& [name, size] : {std::pair{"a", 10}, {"a2", 10}, {"b", 20}, {"c", 20}})
            t.push_node(0, name, static_cast<std::uint64_t>(size), 0, 0, 0);
        t.aggregate();
        bool same_number = false;
        const auto between = [&](std::uint64_t size) {
            if (size != 20) return;
            struct stat was, now;
            ASSERT_EQ(stat((d / "a").c_str(), &was), 0);
            if (swap == Swap::RenameAndRewrite) {
                ASSERT_EQ(rename((d / "a").c_str(), (d / "b").c_str()), 0);
            } else {
                ASSERT_EQ(unlink((d / "a").c_str()), 0);
                // The first new file may not get the number; a few tries do on ext4.
                for (int i = 0; i < 16; ++i) {
                    const std::string name = d / ("new" + std::to_string(i));
                    make_file(name, 0);
                    ASSERT_EQ(stat(name.c_str(), &now), 0);
                    if (now.st_ino == was.st_ino) {
                        ASSERT_EQ(rename(name.c_str(), (d / "b").c_str()), 0);
                        break;
                    }
                }
                if (access((d / "b").c_str(), F_OK) != 0) make_file(d / "b", 0);
            }
            make_file(d / "b", 20, 20);  // rewritten in place: the same inode
            ASSERT_EQ(stat((d / "b").c_str(), &now), 0);
            same_number = now.st_ino == was.st_ino && now.st_dev == was.st_dev;
        };
        JobProgress progress;
        const DuplicateReport r = run_duplicate_search(t, progress, between);
        if (swap == Swap::RenameAndRewrite) ASSERT_TRUE(same_number);
        else reused_by_new_file = same_number;
        std::vector<std::vector<std::string>> groups;
        for (const DuplicateGroup& g : r.groups) groups.push_back(group_paths(t, g));
        EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{d / "b", d / "c"}}));
        EXPECT_EQ(r.hard_links_skipped, 0u);
        EXPECT_EQ(r.skipped, 0u);
    }
    if (!reused_by_new_file) GTEST_SKIP() << "this file system did not hand the freed inode number to a new file";
}

}  // namespace
