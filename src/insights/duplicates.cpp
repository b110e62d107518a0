#include "insights/duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <utility>

#include "model/tree_walk.h"

namespace {

constexpr std::size_t BLOCK = 64 * 1024;

using Digest = std::array<unsigned char, 32>;
using Failure = std::string;

struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

// Closes on every path out, including the failures.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

bool same_time(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

Failure os_error() { return std::strerror(errno); }

// The path must still name a regular file. It is opened without following a
// link and without blocking, then checked again on the descriptor, so a FIFO
// or device swapped in after the scan is never waited on or read.
std::expected<int, Failure> open_regular(const std::string& path, struct stat& st) {
    if (lstat(path.c_str(), &st) != 0) return std::unexpected(os_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected("Not a regular file");
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno == ELOOP ? Failure("Not a regular file") : os_error());
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const Failure why = S_ISREG(st.st_mode) ? os_error() : Failure("Not a regular file");
        close(fd);
        return std::unexpected(why);
    }
    return fd;
}

// Reads until `len` bytes are in or the file ends; returns the count. A read
// interrupted by a signal is tried again unless the job is being cancelled.
std::expected<std::size_t, Failure> read_full(int fd, unsigned char* buf, std::size_t len,
                                              const std::atomic<bool>& cancel) {
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = read(fd, buf + got, len - got);
        if (n < 0) {
            if (errno != EINTR) return std::unexpected(os_error());
            if (cancel.load(std::memory_order_relaxed)) return std::unexpected("Cancelled");
            continue;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

struct Hashed {
    Digest digest;
    FileIdentity identity;
};

std::expected<Hashed, Failure> hash_file(const std::string& path, std::uint64_t size,
                                         const std::atomic<bool>& cancel,
                                         std::atomic<std::uint64_t>& bytes_read, unsigned char* buf) {
    struct stat before;
    auto opened = open_regular(path, before);
    if (!opened) return std::unexpected(opened.error());
    const Fd fd(*opened);
    if (static_cast<std::uint64_t>(before.st_size) != size) return std::unexpected("File changed since scan");
    posix_fadvise(fd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected("SHA-256 is not available");
    std::uint64_t total = 0;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return std::unexpected("Cancelled");
        const ssize_t n = read(fd.fd, buf, BLOCK);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        bytes_read.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        if (total > size) return std::unexpected("File grew during hashing");
        EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
    }
    struct stat after;
    if (fstat(fd.fd, &after) != 0) return std::unexpected(os_error());
    if (total != size || static_cast<std::uint64_t>(after.st_size) != size || !same_time(before, after))
        return std::unexpected("File changed during hashing");
    Hashed h{{}, {before.st_dev, before.st_ino}};
    EVP_DigestFinal_ex(ctx.get(), h.digest.data(), nullptr);
    return h;
}

// Whether two names are one file now: both are opened and compared while both
// are open, so neither file can vanish and hand its inode number to another in
// between. An identity recorded when a name was hashed is not enough: once
// that descriptor is closed, a deleted file's number can go to a new file.
bool one_file_now(const std::string& a, const std::string& b, const FileIdentity& identity) {
    struct stat sa, sb;
    auto oa = open_regular(a, sa);
    if (!oa) return false;
    const Fd fa(*oa);
    auto ob = open_regular(b, sb);
    if (!ob) return false;
    const Fd fb(*ob);
    const FileIdentity ia{sa.st_dev, sa.st_ino}, ib{sb.st_dev, sb.st_ino};
    return ia == identity && ib == identity;
}

// Whether two files hold the same `size` bytes, and still do at the end.
std::expected<bool, Failure> same_contents(const std::string& a, const std::string& b, std::uint64_t size,
                                           const std::atomic<bool>& cancel, unsigned char* buf_a,
                                           unsigned char* buf_b) {
    struct stat sa, sb;
    auto oa = open_regular(a, sa);
    if (!oa) return std::unexpected(oa.error());
    const Fd fa(*oa);
    auto ob = open_regular(b, sb);
    if (!ob) return std::unexpected(ob.error());
    const Fd fb(*ob);
    if (static_cast<std::uint64_t>(sa.st_size) != size || static_cast<std::uint64_t>(sb.st_size) != size)
        return false;
    posix_fadvise(fa.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    posix_fadvise(fb.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (std::uint64_t left = size; left > 0;) {
        if (cancel.load(std::memory_order_relaxed)) return std::unexpected("Cancelled");
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, BLOCK));
        auto ra = read_full(fa.fd, buf_a, want, cancel);
        if (!ra) return std::unexpected(ra.error());
        auto rb = read_full(fb.fd, buf_b, want, cancel);
        if (!rb) return std::unexpected(rb.error());
        if (*ra != want || *rb != want || std::memcmp(buf_a, buf_b, want) != 0) return false;
        left -= want;
    }
    struct stat ea, eb;
    if (fstat(fa.fd, &ea) != 0 || fstat(fb.fd, &eb) != 0) return std::unexpected(os_error());
    return static_cast<std::uint64_t>(ea.st_size) == size && static_cast<std::uint64_t>(eb.st_size) == size &&
           same_time(sa, ea) && same_time(sb, eb);
}

}  // namespace

unsigned __int128 reclaimable_bytes(const DuplicateGroup& group) {
    if (group.paths.empty()) return 0;
    return static_cast<unsigned __int128>(group.paths.size() - 1) * group.size;
}

DuplicateReport run_duplicate_search(const FileTree& tree, JobProgress& progress,
                                     const std::function<void(std::uint64_t size)>& before_size) {
    const std::atomic<bool>& cancel = progress.cancel;
    std::atomic<std::uint64_t>& bytes_read = progress.bytes;
    DuplicateReport report;
    // Sizes ascending; within a size, node order.
    std::map<std::uint64_t, std::vector<NodeId>> by_size;
    for_each_live_node(tree, 0, [&](NodeId i) {
        if (!tree.is_dir(i) && tree.size[i] != 0) by_size[tree.size[i]].push_back(i);
    });
    // Files of a unique size are never opened: the rest is the work to do.
    std::uint64_t candidates = 0;
    for (const auto& [size, nodes] : by_size) candidates += nodes.size() > 1 ? nodes.size() : 0;
    progress.total.store(candidates, std::memory_order_relaxed);
    std::vector<unsigned char> compare_buffers(2 * BLOCK);
    // The names kept so far, by the identity their file had when hashed. The
    // same identity again is only a candidate hard link, confirmed on disk.
    std::multimap<FileIdentity, NodeId> kept;
    struct Hashing {
        std::string path;
        bool started = false;
        std::expected<Hashed, Failure> result;
        double seconds = 0;
    };
    std::vector<Hashing> hashing;
    for (const auto& [size, nodes] : by_size) {
        // Files of a unique size are never opened.
        if (nodes.size() < 2) continue;
        if (before_size) before_size(size);
        // The files of one size are hashed on every core; their results are then
        // used strictly in node order, as if one thread had hashed them one by
        // one: the first name of a hard-linked file keeps it, and the job stops
        // at the first file not started because of cancelling.
        hashing.clear();
        hashing.resize(nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) hashing[k].path = tree.path_of(nodes[k]);
        tbb::parallel_for(std::size_t{0}, nodes.size(), [&, size = size](std::size_t k) {
            if (cancel.load(std::memory_order_relaxed)) return;
            thread_local std::vector<unsigned char> buf(BLOCK);
            const auto started = std::chrono::steady_clock::now();
            hashing[k].started = true;
            hashing[k].result = hash_file(hashing[k].path, size, cancel, bytes_read, buf.data());
            hashing[k].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            progress.done.fetch_add(1, std::memory_order_relaxed);
        });
        std::map<Digest, std::vector<std::string>> by_digest;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            Hashing& h = hashing[k];
            if (!h.started) {
                report.cancelled = true;
                break;
            }
            report.hash_seconds += h.seconds;
            if (!h.result) {
                ++report.skipped;
                continue;
            }
            const FileIdentity& identity = h.result->identity;
            const auto [first, last] = kept.equal_range(identity);
            const bool linked = std::any_of(first, last, [&](const auto& entry) {
                return one_file_now(tree.path_of(entry.second), h.path, identity);
            });
            if (linked) {
                ++report.hard_links_skipped;
            } else {
                kept.emplace(identity, nodes[k]);
                by_digest[h.result->digest].push_back(std::move(h.path));
            }
        }
        if (report.cancelled) break;

        // Equal digests are proven byte by byte.
        for (auto& [digest, paths] : by_digest) {
            if (paths.size() < 2) continue;
            std::vector<std::vector<std::string>> clusters;
            for (auto& path : paths) {
                bool joined = false;
                for (auto& cluster : clusters) {
                    auto same = same_contents(cluster.front(), path, size, cancel, compare_buffers.data(),
                                              compare_buffers.data() + BLOCK);
                    if (!same) {
                        ++report.skipped;
                        continue;
                    }
                    if (*same) {
                        cluster.push_back(std::move(path));
                        joined = true;
                        break;
                    }
                }
                if (!joined) clusters.push_back({std::move(path)});
            }
            for (auto& cluster : clusters)
                if (cluster.size() >= 2) report.groups.push_back({std::move(cluster), size});
        }
    }
    if (!report.cancelled && cancel.load()) report.cancelled = true;
    std::stable_sort(report.groups.begin(), report.groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) {
                         return reclaimable_bytes(a) > reclaimable_bytes(b);
                     });
    return report;
}
