#include "platform/volume_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

constexpr const char* OPENER_NAME = "ombrel-volume-opener";
// pkexec's answers when the prompt was dismissed (126) or the rights were not
// granted (127); the opener never ends with either.
constexpr int PROMPT_DISMISSED = 126;
constexpr int NOT_AUTHORIZED = 127;
// The opener writes one line; more is someone else's noise, and a bounded
// buffer keeps a chatty launcher from growing it.
constexpr std::size_t MAX_REASON = 4096;

VolumeOpenerFailure failure(std::string message) { return VolumeOpenerFailure{false, std::move(message)}; }

// The last line that says something, without the opener's name before it.
std::string reason_from(std::string_view text) {
    std::string_view last;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) last = line;
    }
    const std::string_view prefix = "ombrel-volume-opener: ";
    if (last.starts_with(prefix)) last.remove_prefix(prefix.size());
    return std::string(last);
}

// Reads what is there without waiting; false once the other end is closed.
bool drain(int fd, std::string& into) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            if (into.size() > MAX_REASON) into.erase(0, into.size() - MAX_REASON);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0;  // EAGAIN: open still; 0: closed
    }
}

// The one descriptor the opener sent. Any more are closed, and refused.
std::expected<OwnedFd, std::string> receive_descriptor(int socket) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected("the volume opener sent nothing: " + std::string(std::strerror(errno)));
    OwnedFd received;
    bool several = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
            if (!received.valid()) {
                received = OwnedFd(fd);
            } else {
                close(fd);
                several = true;
            }
        }
    }
    if (!received.valid()) return std::unexpected(std::string("the volume opener sent no descriptor"));
    if (several) return std::unexpected(std::string("the volume opener sent more than one descriptor"));
    return received;
}

// The descriptor must read the device asked for, and only read it.
std::expected<void, std::string> check_descriptor(int fd, const std::string& device) {
    struct stat got {}, wanted {};
    if (fstat(fd, &got) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (stat(device.c_str(), &wanted) != 0) return std::unexpected(device + ": " + std::strerror(errno));
    if (!S_ISBLK(got.st_mode) || !S_ISBLK(wanted.st_mode) || got.st_rdev != wanted.st_rdev)
        return std::unexpected("the descriptor handed over is not that of " + device);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY)
        return std::unexpected(std::string("the descriptor handed over is not a read-only one"));
    return {};
}

struct Spawned {
    pid_t pid = -1;
    int error = 0;
};

// `argv` with the socket as standard input, nothing for standard output and
// the pipe for standard error; every other descriptor of this process is
// close-on-exec. The window's signal mask and handlers are not the child's.
Spawned spawn(const std::vector<std::string>& args, int socket, int errors) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    Spawned s;
    s.error = posix_spawnp(&s.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

}  // namespace

std::string volume_opener_path() {
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    if (n > 0 && static_cast<std::size_t>(n) < self.size()) {
        self.resize(static_cast<std::size_t>(n));
        const std::size_t slash = self.rfind('/');
        if (slash != std::string::npos) {
            const std::string beside = self.substr(0, slash + 1) + OPENER_NAME;
            struct stat st {};
            if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(beside.c_str(), X_OK) == 0)
                return beside;
        }
    }
    return OMBREL_VOLUME_OPENER_PATH;
}

std::vector<std::string> volume_opener_command() { return {"pkexec", volume_opener_path()}; }

OpenedVolume open_volume_with_rights(const std::vector<std::string>& command, const std::string& device,
                                     const std::atomic<bool>& cancel) {
    if (command.empty()) return std::unexpected(failure("no volume opener to start"));
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return std::unexpected(failure(std::strerror(errno)));
    OwnedFd ours(pair[0]), theirs(pair[1]);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(failure(std::strerror(errno)));
    OwnedFd errors(pipe_ends[0]), errors_write(pipe_ends[1]);
    if (fcntl(errors.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(failure(std::strerror(errno)));

    std::vector<std::string> args = command;
    args.push_back(device);
    const Spawned child = spawn(args, theirs.get(), errors_write.get());
    // Only the child may hold these now: the socket's end of file and the
    // pipe's must come from it.
    theirs = OwnedFd();
    errors_write = OwnedFd();
    if (child.error != 0)
        return std::unexpected(failure("cannot start " + command.front() + ": " + std::strerror(child.error)));

    std::string said;
    bool open = true, told_to_end = false;
    int status = 0;
    for (;;) {
        pollfd watch{errors.get(), POLLIN, 0};
        poll(open ? &watch : nullptr, open ? 1 : 0, 100);
        if (open) open = drain(errors.get(), said);
        const pid_t ended = waitpid(child.pid, &status, WNOHANG);
        if (ended == child.pid) break;
        if (ended < 0 && errno != EINTR) return std::unexpected(failure(std::strerror(errno)));
        // pkexec still runs as the user while its prompt is open, so the
        // user may end it; past the prompt the opener ends by itself.
        if (cancel.load(std::memory_order_relaxed) && !told_to_end) {
            kill(child.pid, SIGTERM);
            told_to_end = true;
        }
    }
    if (open) drain(errors.get(), said);
    if (told_to_end) return std::unexpected(failure("Cancelled"));

    if (!WIFEXITED(status))
        return std::unexpected(failure("the volume opener was stopped by signal " + std::to_string(WTERMSIG(status))));
    const int code = WEXITSTATUS(status);
    if (code == PROMPT_DISMISSED || code == NOT_AUTHORIZED) return std::unexpected(VolumeOpenerFailure{true, {}});
    if (code != 0) {
        std::string reason = reason_from(said);
        if (reason.empty()) reason = "the volume opener ended with code " + std::to_string(code);
        return std::unexpected(failure(std::move(reason)));
    }
    auto fd = receive_descriptor(ours.get());
    if (!fd) return std::unexpected(failure(std::move(fd.error())));
    if (auto checked = check_descriptor(fd->get(), device); !checked)
        return std::unexpected(failure(std::move(checked.error())));
    return std::move(*fd);
}
