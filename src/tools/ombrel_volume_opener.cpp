// ombrel-volume-opener DEVICE
//
// Run as root through pkexec so that the window, which runs as its user, can
// read an NTFS volume's Master File Table. It opens one block device holding
// NTFS read-only and hands the open descriptor back over the Unix socket that
// is its standard input (SCM_RIGHTS), then ends. Nothing else is done with
// root's rights: no file is created or written, no other program is started.
//
// Whoever starts it chooses its argument and its environment, so neither is
// trusted. The environment is dropped before anything else; no locale, PATH
// or library setting is read. The path must be absolute and plain, and is
// looked up one folder at a time without following any symbolic link; the
// entry it names must be a block device before the open and be the very same
// one after it, and its first sector an NTFS boot sector.
//
// The socket travels as standard input because pkexec marks every descriptor
// above 2 close-on-exec before it starts a program.
//
// Exit codes, each with a reason in plain English on standard error:
//   0 handed over
//   2 the arguments are refused (not exactly one, not an absolute plain path)
//   3 not a block device (a link, a regular file, a FIFO, a folder...)
//   4 the device holds no NTFS file system
//   5 the device could not be opened or read
//   6 the descriptor could not be sent
//   7 standard input is not a Unix socket

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/mft/ntfs_boot.h"

namespace {

constexpr int EXIT_ARGUMENT = 2;
constexpr int EXIT_NOT_BLOCK = 3;
constexpr int EXIT_NOT_NTFS = 4;
constexpr int EXIT_OPEN = 5;
constexpr int EXIT_SEND = 6;
constexpr int EXIT_NO_SOCKET = 7;

constexpr int SOCKET_FD = STDIN_FILENO;

// Writes one line to standard error and ends with `code`. Only write(2): no
// stdio buffer, no locale.
[[noreturn]] void refuse(int code, std::string_view what) {
    std::string line = "ombrel-volume-opener: ";
    line += what;
    line += '\n';
    std::size_t at = 0;
    while (at < line.size()) {
        const ssize_t n = write(STDERR_FILENO, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    _exit(code);
}

std::string os_reason(int err) {
    // No locale was set: the C locale's English text.
    return std::strerror(err);
}

// Standard output and error must be open, so that nothing this program opens
// takes their numbers and receives its messages.
void keep_standard_outputs_open() {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (null_fd < 0) _exit(EXIT_OPEN);
        if (null_fd != fd) {
            if (dup2(null_fd, fd) < 0) _exit(EXIT_OPEN);
            close(null_fd);
        }
    }
}

// The path as the reason quotes it: control characters would break the one
// line the window shows.
std::string printable(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

const char* kind_of(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFLNK: return "a symbolic link";
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO";
        case S_IFSOCK: return "a socket";
        case S_IFCHR: return "a character device";
        default: return "not a device";
    }
}

// The components of an absolute path with no "." or ".." in it; empty
// components ("//") are skipped. False for anything else.
bool split_plain_path(std::string_view path, std::vector<std::string>& parts) {
    if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX) return false;
    while (!path.empty()) {
        const std::size_t start = path.find_first_not_of('/');
        if (start == std::string_view::npos) break;
        path.remove_prefix(start);
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view part = path.substr(0, end);
        if (part == "." || part == "..") return false;
        parts.emplace_back(part);
        path.remove_prefix(end);
    }
    return !parts.empty();
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// Opens the block device `path` names for reading, refusing every link on
// the way and anything but a block device at its end.
int open_block_device(std::string_view argument) {
    const std::string path = printable(argument);
    std::vector<std::string> parts;
    if (!split_plain_path(argument, parts))
        refuse(EXIT_ARGUMENT, "refused \"" + path + "\": the device must be an absolute path without \".\" or \"..\"");

    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) refuse(EXIT_OPEN, "cannot open /: " + os_reason(errno));
    std::string walked;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        walked += '/';
        walked += printable(parts[i]);
        struct stat st {};
        if (fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            refuse(EXIT_OPEN, "cannot open " + walked + ": " + os_reason(errno));
        if (!S_ISDIR(st.st_mode))
            refuse(EXIT_NOT_BLOCK, path + " is not a block device: " + walked + " is " + kind_of(st.st_mode));
        // O_NOFOLLOW again: the entry may have become a link since the look.
        const int next = openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ENOTDIR || errno == ELOOP)
                refuse(EXIT_NOT_BLOCK, path + " is not a block device: " + walked + " is not a folder");
            refuse(EXIT_OPEN, "cannot open " + walked + ": " + os_reason(errno));
        }
        close(dir);
        dir = next;
    }

    const char* name = parts.back().c_str();
    struct stat before {};
    if (fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0)
        refuse(EXIT_OPEN, "cannot open " + path + ": " + os_reason(errno));
    if (!S_ISBLK(before.st_mode)) refuse(EXIT_NOT_BLOCK, path + " is not a block device: it is " + kind_of(before.st_mode));
    // O_NONBLOCK: should a FIFO be swapped in meanwhile, the open must not
    // wait for a writer; O_NOCTTY: nor may a terminal become ours.
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int open_error = errno;
    close(dir);
    if (fd < 0) {
        if (open_error == ELOOP) refuse(EXIT_NOT_BLOCK, path + " is not a block device: it is a symbolic link");
        refuse(EXIT_OPEN, "cannot open " + path + ": " + os_reason(open_error));
    }
    struct stat after {};
    if (fstat(fd, &after) != 0) refuse(EXIT_OPEN, "cannot open " + path + ": " + os_reason(errno));
    if (!S_ISBLK(after.st_mode) || !same_file(before, after))
        refuse(EXIT_NOT_BLOCK, path + " is not a block device: it was replaced while being opened");
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        refuse(EXIT_OPEN, "cannot open " + path + ": " + os_reason(errno));
    return fd;
}

void require_ntfs(int fd, const std::string& path) {
    std::array<std::uint8_t, NTFS_BOOT_BYTES> sector{};
    std::size_t got = 0;
    while (got < sector.size()) {
        const ssize_t n = pread(fd, sector.data() + got, sector.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(EXIT_OPEN, "cannot read " + path + ": " + os_reason(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (!is_ntfs_boot_sector(std::span<const std::uint8_t>(sector.data(), got)))
        refuse(EXIT_NOT_NTFS, path + " does not hold an NTFS file system");
}

void require_unix_socket(int fd) {
    struct stat st {};
    int domain = 0;
    socklen_t length = sizeof domain;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
        refuse(EXIT_NO_SOCKET, "standard input is not a Unix socket to hand the device over on");
}

void send_descriptor(int socket_fd, int fd) {
    char byte = 'V';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t sent;
    do sent = sendmsg(socket_fd, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != 1) refuse(EXIT_SEND, "cannot hand the device over: " + os_reason(sent < 0 ? errno : EIO));
}

}  // namespace

int main(int argc, char** argv) {
    clearenv();
    keep_standard_outputs_open();
    if (argc != 2 || !argv[1]) refuse(EXIT_ARGUMENT, "expects exactly one argument: the block device to open");
    require_unix_socket(SOCKET_FD);
    const int fd = open_block_device(argv[1]);
    require_ntfs(fd, printable(argv[1]));
    send_descriptor(SOCKET_FD, fd);
    return 0;
}
