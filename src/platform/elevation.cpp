#include "platform/elevation.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>

extern char** environ;

namespace {

// The elevated copy finds its end of the pipe under this name. pkexec closes
// every descriptor above 2, so the pipe travels as the copy's standard output.
constexpr const char* READY_ENV = "OMBREL_ELEVATED_READY_FD";

}  // namespace

std::vector<std::string> elevation_argv(const std::string& launcher, const std::string& program,
                                        const std::string& path, const std::vector<std::string>& assignments) {
    std::vector<std::string> argv{launcher, "env"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name); value && *value) argv.push_back(std::string(name) + "=" + value);
    }
    // env runs the first argument without a "=" as the command, so anything
    // else would start the wrong program as root.
    for (const std::string& a : assignments) {
        const std::size_t eq = a.find('=');
        if (eq != std::string::npos && eq > 0) argv.push_back(a);
    }
    argv.push_back(std::string(READY_ENV) + "=1");
    argv.push_back(program);
    argv.push_back(path);
    return argv;
}

ElevationResult launch_elevated(const std::string& program, const std::string& path, const std::string& launcher,
                                const std::vector<std::string>& assignments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return ElevationResult::Refused;

    std::vector<std::string> args = elevation_argv(launcher, program, path, assignments);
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

void relaunch_elevated(const std::string& current_path, const std::vector<std::string>& assignments) {
    // The running executable, resolved here: "/proc/self/exe" would name the
    // launcher once it runs.
    std::string program(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", program.data(), program.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= program.size()) return;
    program.resize(static_cast<std::size_t>(n));
    if (launch_elevated(program, current_path, "pkexec", assignments) == ElevationResult::Started) std::_Exit(0);
}

std::optional<uid_t> parse_uid(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value >= std::numeric_limits<uid_t>::max()) return std::nullopt;
    return static_cast<uid_t>(value);
}

std::optional<FileOwner> elevated_invoker() {
    // Anyone may set PKEXEC_UID; it only means something in a copy pkexec ran
    // as root.
    if (geteuid() != 0) return std::nullopt;
    const char* value = std::getenv("PKEXEC_UID");
    if (!value) return std::nullopt;
    const auto uid = parse_uid(value);
    if (!uid) return std::nullopt;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found) return std::nullopt;
        return FileOwner{found->pw_uid, found->pw_gid};
    }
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
