/*
 * Builds real folder trees and runs outside programs for the scanner tests. TempDir makes a fresh
 * folder and removes it through chmod and rm. FileSizeLimit lowers the file-size limit and
 * restores it when it goes. The make_ helpers throw runtime_error carrying errno's text.
 * run_program is the shared runner that TempDir, LoopDevice and attach_loop all go through.
 * walk_folder seeds node 0 with the root, walks it and aggregates.
 */
#include "temp_tree.h"

#include "scanner/scan_driver.h"
#include "scanner/walker.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// errno is read when the message is built, so this must be called straight after the failing call,
// before anything else can change errno.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp rewrites the trailing X's in place, so templ holds
    // the created path afterwards.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/ombrel-test-XXXXXX";
    if (!mkdtemp(templ.data())) fail("mkdtemp", templ);
    path = templ;
    // Tests that drop privileges need to reach it.
    chmod(path.c_str(), 0755);
}

TempDir::~TempDir() {
    // Folders without permissions or paths beyond PATH_MAX defeat simple
    // recursive removal; rm copes with both once permissions are restored.
    run_program({"chmod", "-R", "u+rwx", "--", path});
    run_program({"rm", "-rf", "--", path});
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ is ignored first because its default action ends the process; a write past the limit
    // then fails with EFBIG instead.
    sigaction(SIGXFSZ, &ignore, &handler_before);
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit lowered = before;
    // Only the soft limit is lowered and the hard limit stays, so the destructor can raise it back
    // without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) fail("setrlimit", "RLIMIT_FSIZE");
}

FileSizeLimit::~FileSizeLimit() {
    // The limit is restored before the handler, so no write past the lowered size can meet the
    // default SIGXFSZ action.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &handler_before, nullptr);
}

void make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) fail("mkdir", path);
}

void make_file(const std::string& path, std::uint64_t size, std::uint64_t written) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("create", path);
    std::string data(written, 'x');
    if (written && write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        fail("write", path);
    // Extending past the written data leaves a hole. For example, size 1<<20 with written 0 gives
    // a 1 MiB file with no data blocks. A written larger than size is cut back to size.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) fail("truncate", path);
    close(fd);
}

void make_symlink(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) fail("symlink", link);
}

void make_hard_link(const std::string& existing, const std::string& link) {
    if (::link(existing.c_str(), link.c_str()) != 0) fail("link", link);
}

RunResult run_program(const std::vector<std::string>& argv, int as_uid, const std::string& stdout_to,
                      const std::string& stdin_from) {
    int out_pipe[2], err_pipe[2];
    // If the pipes cannot be made, this returns status -1 and no output, without forking.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out_fd = stdout_to.empty() ? out_pipe[1] : open(stdout_to.c_str(), O_WRONLY | O_CLOEXEC);
        if (out_fd < 0) _exit(125);
        dup2(out_fd, 1);
        if (!stdin_from.empty()) {
            const int in_fd = open(stdin_from.c_str(), O_RDONLY | O_CLOEXEC);
            if (in_fd < 0) _exit(125);
            dup2(in_fd, 0);
        }
        dup2(err_pipe[1], 2);
        if (as_uid >= 0) {
            const gid_t gid = static_cast<gid_t>(as_uid);
            // Groups and gid are changed before the uid, because after setuid the child may no
            // longer change them. The gid is taken equal to the uid.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(as_uid)) != 0)
                _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult r;
    // Drain both pipes together so neither side can fill up and stall the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    char buf[65536];
    // A read of 0 or an error closes that pipe. The loop ends once both pipes reach end of file,
    // after every holder of their write ends has closed them.
    while (open_count > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
    // A child ended by a signal reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

FileTree walk_folder(const std::string& root, JobProgress& progress, unsigned io_threads) {
    FileTree t;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    ScanOptions options;
    options.io_threads = io_threads;
    walk_tree(t, 0, root, progress, options);
    t.aggregate();
    return t;
}

FileTree walk_folder(const std::string& root) {
    JobProgress progress;
    return walk_folder(root, progress);
}

LoopDevice::~LoopDevice() {
    if (!path.empty()) run_program({"losetup", "-d", path});
}

std::unique_ptr<LoopDevice> attach_loop(const std::string& image) {
    if (geteuid() != 0) return nullptr;
    const RunResult r = run_program({"losetup", "-f", "--show", image});
    if (r.status != 0) return nullptr;
    auto loop = std::make_unique<LoopDevice>();
    // losetup --show prints the device path; only its first line is kept.
    loop->path = r.out.substr(0, r.out.find('\n'));
    return loop;
}
