#include "insights/duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <utility>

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

// Reads until `len` bytes are in or the file ends; returns the count.
std::expected<std::size_t, Failure> read_full(int fd, unsigned char* buf, std::size_t len) {
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = read(fd, buf + got, len - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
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
        auto ra = read_full(fa.fd, buf_a, want);
        if (!ra) return std::unexpected(ra.error());
        auto rb = read_full(fb.fd, buf_b, want);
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

DuplicateReport run_duplicate_search(const FileTree& tree, const std::atomic<bool>& cancel,
                                     std::atomic<std::uint64_t>& bytes_read) {
    DuplicateReport report;
    // Readers skip a deleted node together with everything below it.
    std::vector<bool> gone(tree.node_count(), false);
    // Sizes ascending; within a size, node order.
    std::map<std::uint64_t, std::vector<NodeId>> by_size;
    for (NodeId i = 1; i < tree.node_count(); ++i) {
        gone[i] = tree.is_deleted(i) || gone[tree.parent[i]];
        if (gone[i] || tree.is_dir(i) || tree.size[i] == 0) continue;
        by_size[tree.size[i]].push_back(i);
    }
    // Files of a unique size are never opened.
    struct Candidate {
        NodeId node;
        std::uint64_t size;
        bool last_of_size;
    };
    std::vector<Candidate> work;
    for (const auto& [size, nodes] : by_size) {
        if (nodes.size() < 2) continue;
        for (std::size_t k = 0; k < nodes.size(); ++k) work.push_back({nodes[k], size, k + 1 == nodes.size()});
    }
    by_size.clear();

    struct Token {
        Candidate file;
        std::string path;
        std::expected<Hashed, Failure> hashed;
        double seconds = 0;
    };
    std::vector<unsigned char> compare_buffers(2 * BLOCK);
    std::set<FileIdentity> seen;
    std::map<Digest, std::vector<std::string>> by_digest;  // of the size being collected

    // Every path of one size is in: prove the equal digests byte by byte.
    const auto verify = [&](std::uint64_t size) {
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
        by_digest.clear();
    };

    // Hashing runs on every core while the file order stays as if one thread
    // did it all: names are taken and results used strictly in order (so the
    // first name of a hard-linked file keeps it), and each size is verified,
    // in order, while later files are already being hashed.
    std::size_t next = 0;
    std::atomic<bool> stopped{false};  // the input stage saw cancel; read by the output stage
    tbb::parallel_pipeline(
        4 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()),
        tbb::make_filter<void, Token*>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& fc) -> Token* {
                                           if (next == work.size() || cancel.load()) {
                                               stopped = next < work.size();
                                               fc.stop();
                                               return nullptr;
                                           }
                                           const Candidate c = work[next++];
                                           return new Token{c, tree.path_of(c.node), {}, 0};
                                       }) &
            tbb::make_filter<Token*, Token*>(tbb::filter_mode::parallel,
                                             [&](Token* t) {
                                                 thread_local std::vector<unsigned char> buf(BLOCK);
                                                 const auto started = std::chrono::steady_clock::now();
                                                 t->hashed = hash_file(t->path, t->file.size, cancel,
                                                                       bytes_read, buf.data());
                                                 t->seconds = std::chrono::duration<double>(
                                                                  std::chrono::steady_clock::now() - started)
                                                                  .count();
                                                 return t;
                                             }) &
            tbb::make_filter<Token*, void>(tbb::filter_mode::serial_in_order, [&](Token* t) {
                const std::unique_ptr<Token> token(t);
                report.hash_seconds += t->seconds;
                if (!t->hashed) {
                    ++report.skipped;
                } else if (!seen.insert(t->hashed->identity).second) {
                    ++report.hard_links_skipped;
                } else {
                    by_digest[t->hashed->digest].push_back(std::move(t->path));
                }
                // A size cut short by cancelling is left unverified, as if never reached.
                if (t->file.last_of_size && !stopped) verify(t->file.size);
            }));
    report.cancelled = stopped || cancel.load();
    std::stable_sort(report.groups.begin(), report.groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) {
                         return reclaimable_bytes(a) > reclaimable_bytes(b);
                     });
    return report;
}
