#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.h"
#include "../scanner/temp_tree.h"

namespace {

// GLib reads the data folder once per process, so every case runs in a child
// with its own environment (and user, when given). The child's exit status
// says how the move went; its message goes to `message_file`.
int trash_in_child(const std::string& path, const std::string& data_home, const std::string& message_file,
                   int as_uid = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        if (as_uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(as_uid)) != 0 ||
                            setuid(static_cast<uid_t>(as_uid)) != 0))
            _exit(3);
        const auto r = move_to_recycle_bin(path);
        if (!r) {
            const int fd = open(message_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd >= 0) {
                (void)!write(fd, r.error().data(), r.error().size());
                close(fd);
            }
        }
        _exit(r ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Trash, ItemGoesToTheTrashWithItsInformation) {
    TempDir d;
    make_dir(d / "data");
    make_dir(d / "photos");
    make_file(d / "photos/beach.jpg", 1234, 1234);
    ASSERT_EQ(trash_in_child(d / "photos", d / "data", d / "message"), 0) << read_file(d / "message");
    EXPECT_FALSE(path_exists(d / "photos"));
    // Where the file manager finds it to restore it.
    EXPECT_TRUE(path_exists(d / "data/Trash/files/photos/beach.jpg"));
    const std::string info = read_file(d / "data/Trash/info/photos.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path=" + d / "photos"), std::string::npos) << info;
}

TEST(Trash, MissingItemFailsWithTheReason) {
    TempDir d;
    make_dir(d / "data");
    EXPECT_EQ(trash_in_child(d / "nothing-here", d / "data", d / "message"), 1);
    EXPECT_NE(read_file(d / "message").find("No such file or directory"), std::string::npos) << read_file(d / "message");
}

// A file system where no trash can be made: the move is refused and the file
// stays where it was, never deleted for good.
TEST(Trash, NoUsableTrashDeletesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir d;
    make_dir(d / "data");
    make_dir(d / "mnt");
    if (mount("ombrel-test", (d / "mnt").c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{d / "mnt"};
    // The user may write in a folder of the tmpfs but not at its top, where
    // the trash of that file system would go; their own trash is on another device.
    make_dir(d / "mnt/work");
    make_file(d / "mnt/work/report.txt", 10, 10);
    ASSERT_EQ(chown((d / "mnt/work").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((d / "mnt/work/report.txt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((d / "data").c_str(), 65534, 65534), 0);
    EXPECT_EQ(trash_in_child(d / "mnt/work/report.txt", d / "data", d / "data/message", 65534), 1);
    EXPECT_TRUE(path_exists(d / "mnt/work/report.txt"));
    // GLib says why: no trash folder can be made, or trashing is not offered there.
    EXPECT_NE(read_file(d / "data/message").find("rash"), std::string::npos) << read_file(d / "data/message");
}

// Entries in a folder, 0 when it does not exist.
std::size_t entries_in(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    std::size_t count = 0;
    while (const dirent* e = readdir(dir))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ++count;
    closedir(dir);
    return count;
}

// The checked move in a child of its own, as trash_in_child: 0 when moved,
// else 10 plus the refusal.
int trash_item_in_child(const TrashItem& item, const std::string& data_home) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        const auto r = move_to_recycle_bin(item);
        _exit(r ? 0 : 10 + static_cast<int>(r.error().refusal));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int MOVED = 0;
constexpr int FOLDER_CHANGED = 10 + static_cast<int>(TrashRefusal::FolderChanged);
constexpr int ITEM_CHANGED = 10 + static_cast<int>(TrashRefusal::ItemChanged);
constexpr int SYSTEM = 10 + static_cast<int>(TrashRefusal::System);

// What happens on disk between the question and the move decides: the item
// goes only while every folder from the scanned one down and the item itself
// are those the question was about. A folder turned into a link to a folder
// holding a file of the same name must never send that file to the trash.
TEST(Trash, OnlyTheItemAskedAboutIsMoved) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        int expected;
        std::vector<std::string> stays;  // still there afterwards, below the test's folder
    };
    const auto swap = [](const std::string& from, const std::string& away) {
        ASSERT_EQ(rename(from.c_str(), away.c_str()), 0) << from;
    };
    const Case cases[] = {
        {"nothing changed", [](const TempDir&) {}, MOVED, {}},
        {"its folder became a link",
         [&](const TempDir& d) {
             swap(d / "scan/sub", d / "scan/sub.away");
             make_symlink(d / "elsewhere", d / "scan/sub");
         },
         FOLDER_CHANGED,
         {"scan/sub.away/victim.txt"}},
        {"its folder is another folder",
         [&](const TempDir& d) {
             swap(d / "scan/sub", d / "scan/sub.away");
             make_dir(d / "scan/sub");
             make_file(d / "scan/sub/victim.txt", 7, 7);
         },
         FOLDER_CHANGED,
         {"scan/sub.away/victim.txt", "scan/sub/victim.txt"}},
        {"the scanned folder became a link",
         [&](const TempDir& d) {
             swap(d / "scan", d / "scan.away");
             make_dir(d / "other");
             make_symlink(d / "elsewhere", d / "other/sub");
             make_symlink(d / "other", d / "scan");
         },
         FOLDER_CHANGED,
         {"scan.away/sub/victim.txt"}},
        {"another file took its name",
         [&](const TempDir& d) {
             make_file(d / "scan/sub/new", 100, 100);
             swap(d / "scan/sub/new", d / "scan/sub/victim.txt");
         },
         ITEM_CHANGED,
         {"scan/sub/victim.txt"}},
        {"a link took its name",
         [&](const TempDir& d) {
             swap(d / "scan/sub/victim.txt", d / "scan/sub/victim.away");
             make_symlink(d / "elsewhere/victim.txt", d / "scan/sub/victim.txt");
         },
         ITEM_CHANGED,
         {"scan/sub/victim.away", "scan/sub/victim.txt"}},
        {"it is gone", [](const TempDir& d) { unlink((d / "scan/sub/victim.txt").c_str()); }, SYSTEM, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        make_dir(d / "data");
        make_dir(d / "scan");
        make_dir(d / "scan/sub");
        make_file(d / "scan/sub/victim.txt", 100, 100);
        make_dir(d / "elsewhere");
        make_file(d / "elsewhere/victim.txt", 200, 200);
        const auto item = identify_trash_item(d / "scan", {"sub", "victim.txt"}, false);
        ASSERT_TRUE(item) << static_cast<int>(item.error().refusal) << " " << item.error().message;
        ASSERT_NO_FATAL_FAILURE(c.change(d));
        EXPECT_EQ(trash_item_in_child(*item, d / "data"), c.expected);
        // The link's target is never touched, whatever happened.
        EXPECT_EQ(read_file(d / "elsewhere/victim.txt").size(), 200u);
        if (c.expected == MOVED) {
            EXPECT_FALSE(path_exists(d / "scan/sub/victim.txt"));
            EXPECT_EQ(read_file(d / "data/Trash/files/victim.txt").size(), 100u);
            EXPECT_NE(read_file(d / "data/Trash/info/victim.txt.trashinfo").find("Path=" + d / "scan/sub/victim.txt"),
                      std::string::npos);
        } else {
            EXPECT_EQ(entries_in(d / "data/Trash/files"), 0u);
            for (const std::string& kept : c.stays) EXPECT_TRUE(path_exists(d / kept)) << kept;
        }
    }
}

// The question itself is never about something else than the scan saw: a
// link on the path, a link at the item's name, or an item of the other kind.
TEST(Trash, IdentifyingRefusesWhatTheScanCouldNotHaveSeen) {
    TempDir d;
    make_dir(d / "scan");
    make_dir(d / "scan/sub");
    make_file(d / "scan/sub/file", 10, 10);
    make_symlink(d / "scan/sub", d / "scan/sub-link");
    make_symlink(d / "scan/sub/file", d / "scan/file-link");
    make_symlink(d / "scan", d / "scan-link");
    struct Case {
        std::string root;
        std::vector<std::string> names;
        bool is_folder;
        std::optional<TrashRefusal> refusal;  // none: identified
    };
    const Case cases[] = {
        {d / "scan", {"sub", "file"}, false, std::nullopt},
        {d / "scan", {"sub"}, true, std::nullopt},
        // The scanned folder given through a link is followed, as the scan did.
        {d / "scan-link", {"sub", "file"}, false, std::nullopt},
        {d / "scan", {"sub-link", "file"}, false, TrashRefusal::FolderChanged},
        {d / "scan", {"file-link"}, false, TrashRefusal::ItemChanged},
        {d / "scan", {"sub"}, false, TrashRefusal::ItemChanged},
        {d / "scan", {"sub", "file"}, true, TrashRefusal::ItemChanged},
        {d / "scan", {"sub", "..", "sub", "file"}, false, TrashRefusal::System},
    };
    for (const Case& c : cases) {
        std::string path = c.root;
        for (const std::string& n : c.names) path += "/" + n;
        SCOPED_TRACE(path);
        const auto item = identify_trash_item(c.root, c.names, c.is_folder);
        if (!c.refusal) {
            ASSERT_TRUE(item) << item.error().message;
            EXPECT_EQ(item->folders.size(), c.names.size());
        } else {
            ASSERT_FALSE(item);
            EXPECT_EQ(item.error().refusal, *c.refusal);
        }
    }
}

}  // namespace
