// The privileged volume opener, run as pkexec would run it but without
// pkexec: its refusals, the descriptor it hands over, and the window's side
// that starts it, takes the descriptor and reads the volume through it as an
// unprivileged user. The cases that need a block device attach loop devices
// (root); they are skipped where losetup cannot.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <optional>

#include "../scanner/temp_tree.h"
#include "platform/volume_opener.h"
#include "scanner/mft/ntfs_boot.h"
#include "scanner/mft_scan.h"
#include "scanner/scan_driver.h"

namespace {

const std::string OPENER = OMBREL_VOLUME_OPENER_BUILT;

// The opener's exit codes.
constexpr int REFUSED_ARGUMENT = 2, NOT_BLOCK = 3, NOT_NTFS = 4, OPEN_FAILED = 5, NO_SOCKET = 7;

struct OpenerRun {
    int status = -1;  // exit code; -1 when it did not exit by itself
    std::string err;
    OwnedFd fd{};     // what it sent, if anything
};

// Runs the opener with `args` and one end of a socket pair as its standard
// input (or `input` when given), and takes what it sent. An alarm ends an
// opener that would hang.
OpenerRun run_opener(const std::vector<std::string>& args, int input = -1) {
    int pair[2], errors[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0 || pipe2(errors, O_CLOEXEC) != 0) return OpenerRun{};
    std::vector<std::string> argv_text{OPENER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input >= 0 ? input : pair[1], 0);
        dup2(errors[1], 2);
        alarm(20);
        execv(argv[0], argv.data());
        _exit(120);
    }
    close(pair[1]);
    close(errors[1]);
    OpenerRun run;
    char buffer[512];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(errors[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(pair[0], &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) == 1)
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h))
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(h), sizeof fd);
                run.fd = OwnedFd(fd);
            }
    close(pair[0]);
    return run;
}

// A small NTFS volume in a file; "" when mkntfs is missing.
std::string ntfs_image(const TempDir& dir, const std::string& name) {
    const std::string image = dir / name;
    make_file(image, 16 << 20);
    if (run_program({"mkntfs", "-F", "-Q", "-q", image}).status != 0) return "";
    return image;
}

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

bool has_node(const FileTree& tree, std::string_view name, std::uint64_t min_size) {
    for (NodeId i = 0; i < tree.node_count(); ++i)
        if (tree.name(i) == name && tree.size[i] >= min_size) return true;
    return false;
}

// The opener's test of a device's first sector: both the OEM id and the
// boot signature, and a whole sector of them.
TEST(VolumeOpener, BootSectorNeedsTheOemIdAndTheSignature) {
    std::vector<std::uint8_t> sector(NTFS_BOOT_BYTES, 0);
    std::memcpy(sector.data() + 3, "NTFS    ", 8);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    EXPECT_TRUE(is_ntfs_boot_sector(sector));
    std::vector<std::uint8_t> larger = sector;
    larger.resize(4096, 0xFF);
    EXPECT_TRUE(is_ntfs_boot_sector(larger));
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> s = sector;
        s[at] = value;
        return s;
    };
    const std::pair<const char*, std::vector<std::uint8_t>> refused[] = {
        {"FAT OEM id", [&] {
             auto s = sector;
             std::memcpy(s.data() + 3, "MSDOS5.0", 8);
             return s;
         }()},
        {"OEM id without its padding", changed(10, 0)},
        {"OEM id one byte late", [&] {
             auto s = sector;
             std::memcpy(s.data() + 3, " NTFS   ", 8);
             return s;
         }()},
        {"no signature", changed(510, 0)},
        {"signature bytes swapped", [&] {
             auto s = sector;
             s[510] = 0xAA;
             s[511] = 0x55;
             return s;
         }()},
        {"a sector cut short", std::vector<std::uint8_t>(sector.begin(), sector.end() - 1)},
        {"nothing", {}},
    };
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(is_ntfs_boot_sector(bytes)) << what;
}

TEST(VolumeOpener, AcceptsNothingButABlockDeviceHoldingNtfs) {
    TempDir dir;
    const std::string image = ntfs_image(dir, "ntfs.img");
    if (image.empty()) GTEST_SKIP() << "needs mkntfs";
    make_file(dir / "zeros.img", 4 << 20);
    const auto ntfs = attach_loop(image);
    const auto zeros = attach_loop(dir / "zeros.img");
    make_dir(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    make_symlink(image, dir / "link-to-file");
    // A link to a block device is refused even when the device would do.
    const std::string some_device = ntfs ? ntfs->path : "/dev/loop0";
    make_symlink(some_device, dir / "link-to-device");
    make_symlink("/dev", dir / "dev-link");
    const std::string through_link = dir / ("dev-link/" + some_device.substr(5));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    std::vector<Case> cases = {
        {{image}, NOT_BLOCK, "it is a regular file"},
        {{dir / "link-to-file"}, NOT_BLOCK, "it is a symbolic link"},
        {{dir / "link-to-device"}, NOT_BLOCK, "it is a symbolic link"},
        {{through_link}, NOT_BLOCK, "dev-link is a symbolic link"},
        {{dir / "fifo"}, NOT_BLOCK, "it is a FIFO"},
        {{dir / "folder"}, NOT_BLOCK, "it is a folder"},
        {{"/dev/null"}, NOT_BLOCK, "it is a character device"},
        {{dir / "missing"}, OPEN_FAILED, "No such file or directory"},
        {{"ntfs.img"}, REFUSED_ARGUMENT, "absolute path"},
        {{"/dev/../dev/null"}, REFUSED_ARGUMENT, "absolute path"},
        {{""}, REFUSED_ARGUMENT, "absolute path"},
        {{}, REFUSED_ARGUMENT, "exactly one argument"},
        {{some_device, some_device}, REFUSED_ARGUMENT, "exactly one argument"},
    };
    if (zeros) cases.push_back({{zeros->path}, NOT_NTFS, "does not hold an NTFS file system"});
    for (const Case& c : cases) {
        const std::string label = c.args.empty() ? "(no argument)" : c.args.front();
        const OpenerRun run = run_opener(c.args);
        EXPECT_EQ(run.status, c.status) << label << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << label << ": " << run.err;
        EXPECT_FALSE(run.fd.valid()) << label;
    }
    if (!zeros) GTEST_SKIP() << "no loop device: the non-NTFS device was not tried";
}

TEST(VolumeOpener, HandsOnlyOverAUnixSocket) {
    TempDir dir;
    const std::string image = ntfs_image(dir, "ntfs.img");
    if (image.empty()) GTEST_SKIP() << "needs mkntfs";
    const auto ntfs = attach_loop(image);
    if (!ntfs) GTEST_SKIP() << "needs a loop device";
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const OwnedFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
    // A socket, but not a Unix one.
    const OwnedFd inet(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(inet.valid());
    const OwnedFd null_device(open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (const int input : {read_end.get(), inet.get(), null_device.get()}) {
        const OpenerRun run = run_opener({ntfs->path}, input);
        EXPECT_EQ(run.status, NO_SOCKET) << run.err;
        EXPECT_NE(run.err.find("not a Unix socket"), std::string::npos) << run.err;
    }
}

TEST(VolumeOpener, HandsOverAReadOnlyDescriptorOfTheDevice) {
    TempDir dir;
    const std::string image = ntfs_image(dir, "ntfs.img");
    if (image.empty()) GTEST_SKIP() << "needs mkntfs";
    const auto ntfs = attach_loop(image);
    if (!ntfs) GTEST_SKIP() << "needs a loop device";
    const OpenerRun run = run_opener({ntfs->path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(run.fd.valid());
    struct stat got {}, device {};
    ASSERT_EQ(fstat(run.fd.get(), &got), 0);
    ASSERT_EQ(stat(ntfs->path.c_str(), &device), 0);
    EXPECT_TRUE(S_ISBLK(got.st_mode));
    EXPECT_EQ(got.st_rdev, device.st_rdev);
    EXPECT_EQ(got.st_ino, device.st_ino);
    EXPECT_EQ(fcntl(run.fd.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(write(run.fd.get(), "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    char oem[8] = {};
    ASSERT_EQ(pread(run.fd.get(), oem, sizeof oem, 3), 8);
    EXPECT_EQ(std::string(oem, 8), "NTFS    ");
}

// The whole way as the window goes it: the opener (as root, here without
// pkexec) opens a device only root may read, and a process that has dropped
// to an ordinary user reads the volume's MFT through the descriptor.
TEST(VolumeOpener, TheUserReadsTheVolumeThroughTheDescriptor) {
    TempDir dir;
    const std::string image = ntfs_image(dir, "ntfs.img");
    if (image.empty()) GTEST_SKIP() << "needs mkntfs";
    const auto ntfs = attach_loop(image);
    if (!ntfs) GTEST_SKIP() << "needs a loop device";
    ASSERT_EQ(chmod(ntfs->path.c_str(), 0600), 0);
    std::atomic<bool> cancel{false};
    OpenedVolume opened = open_volume_with_rights({OPENER}, ntfs->path, cancel);
    ASSERT_TRUE(opened) << opened.error().message;

    const std::string device = ntfs->path;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // Without the descriptor the device stays closed to this user.
        if (open(device.c_str(), O_RDONLY) >= 0 || errno != EACCES) _exit(3);
        JobProgress progress;
        if (scan_mft(device, device, progress)) _exit(4);
        auto tree = scan_mft(device, device, progress, {}, opened->get());
        if (!tree) _exit(5);
        if (tree->name(0) != device || !has_node(*tree, "$MFT", 1)) _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 setuid, 3 device readable, 4 read without rights, 5 read failed, 6 tree";
}

// A volume denied for lack of rights names the device to open, with links
// resolved, since the opener follows none: whether it was given as its mount
// point or as a link to the device.
TEST(VolumeOpener, DeniedScanNamesTheDeviceToOpen) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 || run_program({"which", "ntfs-3g"}).status != 0)
        GTEST_SKIP() << "needs root, /dev/fuse and ntfs-3g";
    TempDir dir;
    const std::string image = ntfs_image(dir, "ntfs.img");
    if (image.empty()) GTEST_SKIP() << "needs mkntfs";
    const auto ntfs = attach_loop(image);
    if (!ntfs) GTEST_SKIP() << "needs a loop device";
    ASSERT_EQ(chmod(ntfs->path.c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    make_symlink(ntfs->path, dir / "by-label");
    make_dir(dir / "mnt");
    ASSERT_EQ(run_program({"ntfs-3g", ntfs->path, dir / "mnt"}).status, 0);
    struct Unmount {
        std::string at;
        ~Unmount() { run_program({"umount", at}); }
    } unmount{dir / "mnt"};

    for (const std::string& path : {dir / "mnt", dir / "by-label"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            JobProgress progress;
            auto r = scan_mft(path, path, progress);
            if (r) _exit(3);
            if (!r.error().denied) _exit(4);
            if (r.error().device != ntfs->path) _exit(5);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << path << ": 3 read, 4 not denied, 5 another device";
    }
}

// A descriptor of another device than the one the path is or is mounted
// from is not read: the volume there may have changed since it was opened.
TEST(VolumeOpener, ADescriptorOfAnotherDeviceIsNotRead) {
    TempDir dir;
    const std::string a = ntfs_image(dir, "a.img"), b = ntfs_image(dir, "b.img");
    if (a.empty() || b.empty()) GTEST_SKIP() << "needs mkntfs";
    const auto loop_a = attach_loop(a), loop_b = attach_loop(b);
    if (!loop_a || !loop_b) GTEST_SKIP() << "needs two loop devices";
    const OpenerRun opened_b = run_opener({loop_b->path});
    ASSERT_TRUE(opened_b.fd.valid()) << opened_b.err;
    JobProgress progress;
    auto wrong = scan_mft(loop_a->path, loop_a->path, progress, {}, opened_b.fd.get());
    ASSERT_FALSE(wrong);
    EXPECT_FALSE(wrong.error().denied);
    EXPECT_NE(wrong.error().message.find("is not " + loop_a->path), std::string::npos) << wrong.error().message;
    auto right = scan_mft(loop_b->path, loop_b->path, progress, {}, opened_b.fd.get());
    EXPECT_TRUE(right) << right.error().message;

    // A scan source carries the descriptor to the reader.
    ScanOptions mft_only;
    mft_only.engine = ScanEngine::Mft;
    ScanSource source = choose_source(loop_a->path, mft_only);
    source.opened_volume = std::make_shared<const OwnedFd>(dup(opened_b.fd.get()));
    JobProgress scan_progress;
    const auto scanned = run_scan(source, mft_only, scan_progress);
    ASSERT_TRUE(scanned);
    ASSERT_FALSE(*scanned);
    EXPECT_NE(scanned->error().find("is not " + loop_a->path), std::string::npos) << scanned->error();
}

// What the window makes of the launcher's end: pkexec's own codes for a
// dismissed or refused prompt say nothing; anything else says why, in the
// opener's words when it gave some; a launcher that hands over another
// device than the one asked for is refused.
TEST(VolumeOpener, TheWindowTellsAnswersFromFailures) {
    TempDir dir;
    make_file(dir / "plain.img", 4096);
    struct Case {
        std::string body;
        std::string device;
        bool refused_prompt;
        std::string message;
    };
    std::vector<Case> cases = {
        {"exit 126", "/dev/null", true, ""},
        {"exit 127", "/dev/null", true, ""},
        // As pkexec does once authorized: run the command given.
        {"exec \"$@\"", dir / "plain.img", false, dir / "plain.img is not a block device: it is a regular file"},
        {"exec \"$@\" extra", dir / "plain.img", false, "expects exactly one argument"},
        {"exit 0", "/dev/null", false, "sent no descriptor"},
        {"echo 'Error executing command as another user' >&2; exit 1", "/dev/null", false,
         "Error executing command as another user"},
        {"exit 3", "/dev/null", false, "ended with code 3"},
        {"kill -9 $$", "/dev/null", false, "stopped by signal 9"},
    };
    const std::string image = ntfs_image(dir, "ntfs.img"), other = ntfs_image(dir, "other.img");
    const auto ntfs = image.empty() ? nullptr : attach_loop(image);
    const auto other_loop = other.empty() ? nullptr : attach_loop(other);
    if (ntfs && other_loop)
        cases.push_back({"exec \"$1\" '" + other_loop->path + "'", ntfs->path, false,
                         "the descriptor handed over is not that of " + ntfs->path});
    std::atomic<bool> cancel{false};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string launcher = script(dir, "launcher" + std::to_string(i), c.body);
        const OpenedVolume r = open_volume_with_rights({launcher, OPENER}, c.device, cancel);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().refused_prompt, c.refused_prompt) << c.body;
        if (c.message.empty()) EXPECT_EQ(r.error().message, "") << c.body;
        else EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.body << ": " << r.error().message;
    }
    const OpenedVolume missing = open_volume_with_rights({dir / "no-such-launcher", OPENER}, "/dev/null", cancel);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().refused_prompt);
    EXPECT_NE(missing.error().message.find("cannot start"), std::string::npos) << missing.error().message;
    if (!ntfs || !other_loop) GTEST_SKIP() << "no loop devices: a launcher handing over another device was not tried";
}

// Closing the window while the prompt is open ends the launcher instead of
// waiting for the user's answer.
TEST(VolumeOpener, CancelEndsAWaitingLauncher) {
    TempDir dir;
    const std::string launcher = script(dir, "prompt", "exec sleep 60");
    std::atomic<bool> cancel{false};
    auto waiting = std::async(std::launch::async, [&] { return open_volume_with_rights({launcher}, "/dev/null", cancel); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    cancel = true;
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const OpenedVolume r = waiting.get();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().refused_prompt);
    EXPECT_EQ(r.error().message, "Cancelled");
}

}  // namespace
