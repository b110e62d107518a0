#pragma once

// Builds real folder trees for the scanner tests, at test time.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the
// end of the test, however deep it grew.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// While it lives, a write past `bytes` into any file of this process fails
// (EFBIG, with SIGXFSZ ignored) as on a full disk, without privileges or a
// file system of its own. Programs started meanwhile inherit both.
struct FileSizeLimit {
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    rlimit before{};
    struct sigaction handler_before {};
};

void make_dir(const std::string& path);
// A file of `size` bytes; the first `written` bytes are real data, the rest a hole.
void make_file(const std::string& path, std::uint64_t size, std::uint64_t written = 0);
void make_symlink(const std::string& target, const std::string& link);
void make_hard_link(const std::string& existing, const std::string& link);

// Runs a program with an argument vector (never through a shell), optionally as
// another user, with stdout and stderr captured. Returns the exit status, or -1.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
// `stdout_to` names a file to take the standard output instead of the capture;
// `stdin_from` a file to give as standard input (else the test's own).
RunResult run_program(const std::vector<std::string>& argv, int as_uid = -1, const std::string& stdout_to = "",
                      const std::string& stdin_from = "");

std::string read_file(const std::string& path);

// A loop device over an image file, detached when it goes.
struct LoopDevice {
    std::string path;
    LoopDevice() = default;
    LoopDevice(const LoopDevice&) = delete;
    ~LoopDevice();
};
// A loop device over `image`, or none where loop devices cannot be used
// (not root, none free).
std::unique_ptr<LoopDevice> attach_loop(const std::string& image);

struct FileTree;
struct JobProgress;
// Walks `root` into a fresh tree and aggregates it, as a finished scan would
// before indexing; `io_threads` as walk_tree takes it.
FileTree walk_folder(const std::string& root, JobProgress& progress, unsigned io_threads = 0);
FileTree walk_folder(const std::string& root);
