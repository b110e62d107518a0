#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace
