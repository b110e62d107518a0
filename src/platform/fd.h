#pragma once

// File descriptors: owning one, writing all of a text, writing a long output
// through a buffer, creating a file that must not exist yet (at a path given,
// or under the first free name in a folder), opening an output the user named,
// and opening a path that must be a regular file. Errors are errno values, or the system's
// text for them where a caller shows it as it is.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Closes on every way out; moving hands the descriptor over.
struct OwnedFd {
    explicit OwnedFd(int fd = -1) noexcept : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    ~OwnedFd();

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;

private:
    int fd_;
};

// Closes now, for a caller that must know whether close failed (a write that
// fails late on a network file system is reported there).
std::expected<void, int> close_fd(OwnedFd fd);

// Writes all of `bytes`, through short writes and interrupted ones. A write
// that makes no progress counts as EIO, so the loop always ends.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// Collects output into large blocks so millions of small pieces cost few
// system calls, and keeps the first failure: after it, writes do nothing, so
// output cut short by a full disk or a closed pipe ends in that error and
// never in a success with half the answer. The descriptor is the caller's.
struct BufferedWriter {
    static constexpr std::size_t BLOCK = 1u << 20;

    explicit BufferedWriter(int fd);

    void append(std::string_view bytes);
    void append(char c) { append(std::string_view(&c, 1)); }
    // Writes out what is held.
    void flush();
    bool failed() const { return error != 0; }
    // Flushes; the first failure as the system words it.
    std::expected<void, std::string> finish();

    int fd;
    int error = 0;  // errno of the first failed write
    std::string buffer;
};

// A new file at `path`, mode 0644: an existing file or a link there is an
// error (EEXIST), never replaced or followed.
std::expected<OwnedFd, int> create_new_file(const std::string& path);

// fsync, then close: the first failure of either.
std::expected<void, int> sync_and_close(OwnedFd fd);

// Creates `path` as create_new_file does, writes `content` and makes it
// durable. On a failure the file, which was created just now and so is ours,
// is removed: a cut-off file must not pass for a whole one.
std::expected<void, std::string> create_new_file_synced(const std::string& path, std::string_view content);

// How many names create_free_file tries, and the most bytes its counter adds
// to a name (" (9999)"): a name made up to fit NAME_MAX leaves that much room.
inline constexpr unsigned FREE_NAME_TRIES = 9999;
inline constexpr std::size_t FREE_NAME_COUNTER_BYTES = 7;

// The name of try `n` (from 1): `name` itself, then with " (n)" before its
// extension (from its last '.', unless that begins the name): "a.csv",
// "a (2).csv", "a (3).csv".
std::string numbered_name(std::string_view name, unsigned n);

struct NewFile {
    OwnedFd fd;
    std::string path;  // the folder, "/" and the name the file got
};

// A new file in `folder` under the first free name of numbered_name(name, 1),
// (name, 2)...: a name taken by anything (a file, a folder, a link, even one
// that points nowhere) is passed over, never replaced nor followed, so a link
// planted at a name the program makes up never receives its output. Created
// as create_new_file does, relative to the folder opened once, so every try
// is in the same folder. The error is an errno value: EEXIST when every try
// was taken, ENAMETOOLONG when a try's name is longer than the folder's file
// system allows.
std::expected<NewFile, int> create_free_file(const std::string& folder, std::string_view name);

// create_free_file, then writes `content` and makes it durable; on a failure
// the file is removed. The path the file got, or the system's text.
std::expected<std::string, std::string> create_free_file_synced(const std::string& folder, std::string_view name,
                                                                std::string_view content);

struct OutputFile {
    OwnedFd fd;
    bool created = false;  // a new file: ours to remove should the output fail
};

// Opens the output file the user named. Nothing there: a new file, created as
// create_new_file does. Something there is written to only when it is a pipe
// or a device and nothing can be overwritten: a FIFO or a character device
// (/dev/null), or a link to a pipe (/dev/stdout or /dev/fd/N when the output
// is piped, bash's >(...)). Anything else that exists (a file, a folder, a
// link to a file or to a device) is refused with EEXIST, never truncated nor
// written through. A FIFO's open waits for its reader.
std::expected<OutputFile, int> open_output_file(const std::string& path);
// Whether open_output_file would refuse `path` for what is there: checked
// before long work, so a taken name is told at once.
bool output_taken(const std::string& path);

enum class Links : std::uint8_t { Follow, Refuse };

struct RegularFile {
    OwnedFd fd;
    struct stat st {};  // from the descriptor
};

struct OpenRegularError {
    int os_error = 0;  // errno; 0 when the path names something else than a regular file
    mode_t type = 0;   // what it names then (S_IFDIR, S_IFIFO, S_IFLNK...)
};

// Opens `path` for reading only if it names a regular file. It is checked
// before the open and again on the descriptor, since another file may be
// swapped in between: a FIFO would wait for a writer and a device may never
// end. The open itself never blocks; the descriptor returned is a blocking
// one. With Links::Refuse a link is refused (as type S_IFLNK). A path of any
// length: one too long for a single call is opened beneath its folder. An open
// interrupted by a signal is tried again until `cancel` is set, which gives
// EINTR.
std::expected<RegularFile, OpenRegularError> open_regular_file(const std::string& path, Links links,
                                                               const std::atomic<bool>* cancel = nullptr);
