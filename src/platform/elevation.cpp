#include "platform/elevation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

// The elevated copy finds its end of the pipe under this name. pkexec closes
// every descriptor above 2, so the pipe travels as the copy's standard output.
constexpr const char* READY_ENV = "OMBREL_ELEVATED_READY_FD";

}  // namespace

std::vector<std::string> elevation_argv(const std::string& launcher, const std::string& program,
                                        const std::string& path) {
    std::vector<std::string> argv{launcher, "env"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name); value && *value) argv.push_back(std::string(name) + "=" + value);
    }
    argv.push_back(std::string(READY_ENV) + "=1");
    argv.push_back(program);
    argv.push_back(path);
    return argv;
}

ElevationResult launch_elevated(const std::string& program, const std::string& path, const std::string& launcher) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return ElevationResult::Refused;

    std::vector<std::string> args = elevation_argv(launcher, program, path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return ElevationResult::Refused;
    }

    // One byte means the copy runs; end of file means the launcher (and
    // everything it started) is gone without it.
    char byte = 0;
    ssize_t n;
    do n = read(fds[0], &byte, 1);
    while (n < 0 && errno == EINTR);
    close(fds[0]);
    if (n == 1) return ElevationResult::Started;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ElevationResult::Refused;
}

void relaunch_elevated(const std::string& current_path) {
    // The running executable, resolved here: "/proc/self/exe" would name the
    // launcher once it runs.
    std::string program(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", program.data(), program.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= program.size()) return;
    program.resize(static_cast<std::size_t>(n));
    if (launch_elevated(program, current_path) == ElevationResult::Started) std::_Exit(0);
}

void signal_elevated_start() {
    const char* value = std::getenv(READY_ENV);
    if (!value) return;
    int fd = std::atoi(value);
    unsetenv(READY_ENV);
    if (fd < 0) return;
    char byte = 'R';
    ssize_t n;
    do n = write(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    // The launcher's copy ends now; nothing must write into its closed pipe.
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, fd);
        close(null_fd);
    }
}
