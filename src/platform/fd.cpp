#include "platform/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/long_path.h"

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() noexcept { return std::exchange(fd_, -1); }

std::expected<void, int> close_fd(OwnedFd fd) {
    if (!fd.valid()) return std::unexpected(EBADF);
    // Linux frees the descriptor even when close fails, so it is never retried.
    if (::close(fd.release()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return std::unexpected(EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

BufferedWriter::BufferedWriter(int f) : fd(f) { buffer.reserve(BLOCK); }

void BufferedWriter::append(std::string_view bytes) {
    if (error != 0) return;
    buffer.append(bytes);
    if (buffer.size() >= BLOCK) flush();
}

void BufferedWriter::flush() {
    if (error == 0 && !buffer.empty())
        if (auto written = write_all(fd, buffer); !written) error = written.error();
    buffer.clear();
}

std::expected<void, std::string> BufferedWriter::finish() {
    flush();
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
    return {};
}

std::expected<OwnedFd, int> create_new_file(const std::string& path) {
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::unexpected(errno);
    return fd;
}

std::expected<void, int> sync_and_close(OwnedFd fd) {
    const int synced = fd.valid() && fsync(fd.get()) != 0 ? errno : 0;
    auto closed = close_fd(std::move(fd));
    if (synced != 0) return std::unexpected(synced);
    return closed;
}

namespace {

// Writes all of `content` into the file just created at `path`, makes it
// durable and closes it; on a failure the file, which is ours, is removed: a
// cut-off file must not pass for a whole one.
std::expected<void, std::string> fill_new_file(OwnedFd fd, const std::string& path, std::string_view content) {
    auto written = write_all(fd.get(), content);
    auto done = sync_and_close(std::move(fd));
    const int error = !written ? written.error() : !done ? done.error() : 0;
    if (error == 0) return {};
    unlink(path.c_str());
    return std::unexpected(std::string(std::strerror(error)));
}

}  // namespace

std::expected<void, std::string> create_new_file_synced(const std::string& path, std::string_view content) {
    auto fd = create_new_file(path);
    if (!fd) return std::unexpected(std::string(std::strerror(fd.error())));
    return fill_new_file(std::move(*fd), path, content);
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n <= 1) return std::string(name);
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    std::string out(name.substr(0, stem));
    out += " (" + std::to_string(n) + ")";
    out += name.substr(stem);
    return out;
}

std::expected<NewFile, int> create_free_file(const std::string& folder, std::string_view name) {
    // A name of ours is one component; anything else is a caller's fault.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return std::unexpected(EINVAL);
    const OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(errno);
    for (unsigned n = 1; n <= FREE_NAME_TRIES; ++n) {
        const std::string tried = numbered_name(name, n);
        OwnedFd fd(::openat(dir.get(), tried.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.valid()) {
            std::string path = folder;
            if (!path.ends_with('/')) path += '/';
            path += tried;
            return NewFile{std::move(fd), std::move(path)};
        }
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

std::expected<std::string, std::string> create_free_file_synced(const std::string& folder, std::string_view name,
                                                                std::string_view content) {
    auto file = create_free_file(folder, name);
    if (!file) return std::unexpected(std::string(std::strerror(file.error())));
    if (auto filled = fill_new_file(std::move(file->fd), file->path, content); !filled)
        return std::unexpected(std::move(filled.error()));
    return std::move(file->path);
}

namespace {

// What open_output_file writes to as it is: `st` from lstat, or from stat
// behind a link. A link leads to a pipe only: one to a device could be a
// planted link to a disk or to memory.
bool writable_as_is(const struct stat& st, bool behind_link) {
    return S_ISFIFO(st.st_mode) || (!behind_link && S_ISCHR(st.st_mode));
}

}  // namespace

std::expected<OutputFile, int> open_output_file(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::unexpected(errno);
        // Whatever appears meanwhile is refused by the create itself.
        auto fd = create_new_file(path);
        if (!fd) return std::unexpected(fd.error());
        return OutputFile{std::move(*fd), true};
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && stat(path.c_str(), &st) != 0) return std::unexpected(EEXIST);  // a link to nowhere
    if (!writable_as_is(st, link)) return std::unexpected(EEXIST);
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) return std::unexpected(errno == ELOOP ? EEXIST : errno);
    // Something else swapped in since the look: opened without truncating,
    // so closing it unwritten leaves it as it was.
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0) return std::unexpected(errno);
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return std::unexpected(EEXIST);
    return OutputFile{std::move(fd), false};
}

bool output_taken(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;  // missing, or an error the open will tell
    const bool link = S_ISLNK(st.st_mode);
    if (link && stat(path.c_str(), &st) != 0) return true;
    return !writable_as_is(st, link);
}

namespace {

OpenRegularError not_regular(mode_t mode) { return {0, static_cast<mode_t>(mode & S_IFMT)}; }

}  // namespace

std::expected<RegularFile, OpenRegularError> open_regular_file(const std::string& path, Links links,
                                                               const std::atomic<bool>* cancel) {
    const bool follow = links == Links::Follow;
    const int stat_flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat st {};
    // A path too long for one call (PATH_MAX bytes or more, as deep folders
    // have) is looked up by its last name beneath its folder, opened in steps.
    OwnedFd folder;
    int at = AT_FDCWD;
    std::string leaf;
    const char* name = path.c_str();
    if (fstatat(AT_FDCWD, name, &st, stat_flags) != 0) {
        const int error = errno;
        const std::size_t slash = path.rfind('/');
        if (error != ENAMETOOLONG || slash == std::string::npos) return std::unexpected(OpenRegularError{error});
        folder = OwnedFd(open_long_path(slash == 0 ? std::string("/") : path.substr(0, slash),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) return std::unexpected(OpenRegularError{errno});
        at = folder.get();
        leaf = path.substr(slash + 1);
        name = leaf.c_str();
        if (fstatat(at, name, &st, stat_flags) != 0) return std::unexpected(OpenRegularError{errno});
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    RegularFile file;
    for (;;) {
        file.fd = OwnedFd(::openat(at, name, flags));
        if (file.fd.valid()) break;
        // A link put in place since the look above.
        if (errno == ELOOP && !follow) return std::unexpected(not_regular(S_IFLNK));
        if (errno != EINTR || (cancel && cancel->load(std::memory_order_relaxed)))
            return std::unexpected(OpenRegularError{errno});
    }
    if (fstat(file.fd.get(), &file.st) != 0) return std::unexpected(OpenRegularError{errno});
    if (!S_ISREG(file.st.st_mode)) return std::unexpected(not_regular(file.st.st_mode));
    // Reads of a regular file never block anyway; cleared so that nothing
    // handed this descriptor later meets EAGAIN.
    const int status = fcntl(file.fd.get(), F_GETFL);
    if (status < 0 || fcntl(file.fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return std::unexpected(OpenRegularError{errno});
    return file;
}
