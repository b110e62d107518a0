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
#include "platform/fd.h"

namespace {

constexpr std::size_t BLOCK = 64 * 1024;
constexpr std::uint64_t READAHEAD_ADVICE = 1u << 20;
// Sizes whose files together take at most this much are read into memory, a
// run of such sizes at a time: each file is then read once, for its hash and
// for the byte comparison, and the pool is handed enough files at once to be
// worth waking (most sizes of a tree of small files have two or three files).
// Small enough to stay in the processor's caches until the comparison.
constexpr std::uint64_t HELD_BYTES = 4u << 20;

using Digest = std::array<unsigned char, 32>;
using Failure = std::string;

struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

bool same_time(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

Failure os_error() { return std::strerror(errno); }

// The path must still name a regular file, not a link: a FIFO or device
// swapped in after the scan is never waited on or read.
std::expected<RegularFile, Failure> open_regular(const std::string& path) {
    auto file = open_regular_file(path, Links::Refuse);
    if (!file) {
        if (file.error().os_error != 0) return std::unexpected(Failure(std::strerror(file.error().os_error)));
        return std::unexpected("Not a regular file");
    }
    return std::move(*file);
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
    bool other_names;  // more than one link when hashed
};

// Reads the file in 64 KiB steps into `buf`, or all of it into `held` when
// given (room for `size` bytes) so it can be compared without reading it again.
// Exactly `size` bytes are read: a file that grew is caught by the size on its
// descriptor afterwards, which saves the read that would only find the end.
std::expected<Hashed, Failure> hash_file(const std::string& path, std::uint64_t size,
                                         const std::atomic<bool>& cancel,
                                         std::atomic<std::uint64_t>& bytes_read, unsigned char* buf,
                                         unsigned char* held) {
    auto opened = open_regular(path);
    if (!opened) return std::unexpected(opened.error());
    const int fd = opened->fd.get();
    const struct stat& before = opened->st;
    if (static_cast<std::uint64_t>(before.st_size) != size) return std::unexpected("File changed since scan");
    // A smaller file is read within the kernel's first readahead windows anyway.
    if (size > READAHEAD_ADVICE) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected("SHA-256 is not available");
    std::uint64_t total = 0;
    while (total < size) {
        if (cancel.load(std::memory_order_relaxed)) return std::unexpected("Cancelled");
        unsigned char* const into = held ? held + total : buf;
        const ssize_t n = read(fd, into, static_cast<std::size_t>(std::min<std::uint64_t>(size - total, BLOCK)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        bytes_read.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        EVP_DigestUpdate(ctx.get(), into, static_cast<std::size_t>(n));
    }
    struct stat after;
    if (fstat(fd, &after) != 0) return std::unexpected(os_error());
    if (total != size || static_cast<std::uint64_t>(after.st_size) != size || !same_time(before, after))
        return std::unexpected("File changed during hashing");
    Hashed h{{}, {before.st_dev, before.st_ino}, after.st_nlink > 1};
    EVP_DigestFinal_ex(ctx.get(), h.digest.data(), nullptr);
    return h;
}

// Whether two names are one file now: both are opened and compared while both
// are open, so neither file can vanish and hand its inode number to another in
// between. An identity recorded when a name was hashed is not enough: once
// that descriptor is closed, a deleted file's number can go to a new file.
bool one_file_now(const std::string& a, const std::string& b, const FileIdentity& identity) {
    const auto fa = open_regular(a);
    if (!fa) return false;
    const auto fb = open_regular(b);
    if (!fb) return false;
    const FileIdentity ia{fa->st.st_dev, fa->st.st_ino}, ib{fb->st.st_dev, fb->st.st_ino};
    return ia == identity && ib == identity;
}

// Whether two files hold the same `size` bytes, and still do at the end.
std::expected<bool, Failure> same_contents(const std::string& a, const std::string& b, std::uint64_t size,
                                           const std::atomic<bool>& cancel, unsigned char* buf_a,
                                           unsigned char* buf_b) {
    const auto oa = open_regular(a);
    if (!oa) return std::unexpected(oa.error());
    const auto ob = open_regular(b);
    if (!ob) return std::unexpected(ob.error());
    const int fa = oa->fd.get(), fb = ob->fd.get();
    const struct stat &sa = oa->st, &sb = ob->st;
    if (static_cast<std::uint64_t>(sa.st_size) != size || static_cast<std::uint64_t>(sb.st_size) != size)
        return false;
    posix_fadvise(fa, 0, 0, POSIX_FADV_SEQUENTIAL);
    posix_fadvise(fb, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (std::uint64_t left = size; left > 0;) {
        if (cancel.load(std::memory_order_relaxed)) return std::unexpected("Cancelled");
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, BLOCK));
        auto ra = read_full(fa, buf_a, want, cancel);
        if (!ra) return std::unexpected(ra.error());
        auto rb = read_full(fb, buf_b, want, cancel);
        if (!rb) return std::unexpected(rb.error());
        if (*ra != want || *rb != want || std::memcmp(buf_a, buf_b, want) != 0) return false;
        left -= want;
    }
    struct stat ea, eb;
    if (fstat(fa, &ea) != 0 || fstat(fb, &eb) != 0) return std::unexpected(os_error());
    return static_cast<std::uint64_t>(ea.st_size) == size && static_cast<std::uint64_t>(eb.st_size) == size &&
           same_time(sa, ea) && same_time(sb, eb);
}

// Hashing happens on every core, a run of sizes at a time; what the hashes
// found is then used strictly in size and node order, as if one thread had
// hashed the files one by one.
struct Hashing {
    NodeId node;
    std::uint64_t size;
    unsigned char* held;  // the file's bytes once hashed; null when read through a buffer
    std::string path;
    bool started = false;
    std::expected<Hashed, Failure> result;
    double seconds = 0;
};

// What the steps of one search share.
struct DuplicateSearch {
    const FileTree& tree;
    JobProgress& progress;
    DuplicateReport report{};
    // Sizes ascending; within a size, node order.
    std::map<std::uint64_t, std::vector<NodeId>> by_size{};
    std::vector<unsigned char> compare_buffers = std::vector<unsigned char>(2 * BLOCK);
    std::unique_ptr<unsigned char[]> held{};
    // The names kept so far of files with other names, by the identity their
    // file had when hashed. The same identity again is only a candidate hard
    // link, confirmed on disk; a file with one name is no link of another.
    std::multimap<FileIdentity, NodeId> kept{};
    std::vector<Hashing> hashing{};  // the current run's files
};

using SizeIt = std::map<std::uint64_t, std::vector<NodeId>>::iterator;

// Files of a unique size are never opened: the rest is the work to do.
void group_by_size(DuplicateSearch& s) {
    const FileTree& tree = s.tree;
    for_each_live_node(tree, 0, [&](NodeId i) {
        if (!tree.is_dir(i) && tree.size[i] != 0) s.by_size[tree.size[i]].push_back(i);
    });
    std::erase_if(s.by_size, [](const auto& entry) { return entry.second.size() < 2; });
    std::uint64_t candidates = 0;
    for (const auto& [size, nodes] : s.by_size) candidates += nodes.size();
    s.progress.total.store(candidates, std::memory_order_relaxed);
}

// The sizes hashed together from `first`: one size, or a run of sizes whose
// files all fit in memory together (one size at a time when `one_size`).
// Returns the end of the run; `in_memory` says whether its files are held.
SizeIt next_run(DuplicateSearch& s, SizeIt first, bool one_size, bool& in_memory) {
    const auto fits = [](std::uint64_t room, const auto& entry) { return entry.first <= room / entry.second.size(); };
    in_memory = fits(HELD_BYTES, *first);
    auto last = std::next(first);
    std::uint64_t held_bytes = in_memory ? first->first * first->second.size() : 0;
    for (; in_memory && !one_size && last != s.by_size.end() && fits(HELD_BYTES - held_bytes, *last); ++last)
        held_bytes += last->first * last->second.size();
    if (held_bytes > 0 && !s.held) s.held = std::make_unique_for_overwrite<unsigned char[]>(HELD_BYTES);
    return last;
}

// Hashes the run's files on every core; a file not started because of
// cancelling is left so.
void hash_run(DuplicateSearch& s, SizeIt first, SizeIt last, bool in_memory) {
    s.hashing.clear();
    std::uint64_t offset = 0;
    for (auto it = first; it != last; ++it) {
        for (const NodeId node : it->second) {
            s.hashing.push_back({node, it->first, in_memory ? s.held.get() + offset : nullptr, {}, false, {}, 0});
            if (in_memory) offset += it->first;
        }
    }
    const std::atomic<bool>& cancel = s.progress.cancel;
    tbb::parallel_for(std::size_t{0}, s.hashing.size(), [&](std::size_t k) {
        if (cancel.load(std::memory_order_relaxed)) return;
        thread_local std::vector<unsigned char> buf(BLOCK);
        Hashing& h = s.hashing[k];
        const auto started = std::chrono::steady_clock::now();
        h.started = true;
        h.path = s.tree.path_of(h.node);
        h.result = hash_file(h.path, h.size, cancel, s.progress.bytes, buf.data(), h.held);
        h.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        s.progress.done.fetch_add(1, std::memory_order_relaxed);
    });
}

// The hashed files of one size, from `k` on, `count` of them, by digest (as
// positions in `hashing`), in node order: the first name of a hard-linked file
// keeps it, and the search stops at the first file not started because of
// cancelling. `k` ends past the files taken.
std::map<Digest, std::vector<std::size_t>> by_digest(DuplicateSearch& s, std::size_t& k, std::size_t count) {
    std::map<Digest, std::vector<std::size_t>> out;
    DuplicateReport& report = s.report;
    for (const std::size_t end = k + count; k < end; ++k) {
        Hashing& h = s.hashing[k];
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
        const auto [first_kept, last_kept] =
            h.result->other_names ? s.kept.equal_range(identity) : std::pair{s.kept.end(), s.kept.end()};
        const bool linked = std::any_of(first_kept, last_kept, [&](const auto& entry) {
            return one_file_now(s.tree.path_of(entry.second), h.path, identity);
        });
        if (linked) {
            ++report.hard_links_skipped;
        } else {
            if (h.result->other_names) s.kept.emplace(identity, h.node);
            out[h.result->digest].push_back(k);
        }
    }
    return out;
}

// Equal digests are proven byte by byte: from memory when the files were
// held, else by reading both again. Each set of equal files of two or more
// is a group.
void compare_equal_digests(DuplicateSearch& s, const std::map<Digest, std::vector<std::size_t>>& digests,
                           std::uint64_t size) {
    for (const auto& [digest, members] : digests) {
        if (members.size() < 2) continue;
        // Positions in `hashing`; the first of each cluster is what the
        // others are compared with.
        std::vector<std::vector<std::size_t>> clusters;
        for (const std::size_t m : members) {
            const Hashing& h = s.hashing[m];
            bool joined = false;
            for (std::size_t c = 0; c < clusters.size(); ++c) {
                const Hashing& first = s.hashing[clusters[c].front()];
                auto same = h.held ? std::expected<bool, Failure>(std::memcmp(first.held, h.held, size) == 0)
                                   : same_contents(first.path, h.path, size, s.progress.cancel,
                                                   s.compare_buffers.data(), s.compare_buffers.data() + BLOCK);
                if (!same) {
                    ++s.report.skipped;
                    continue;
                }
                if (*same) {
                    clusters[c].push_back(m);
                    joined = true;
                    break;
                }
            }
            if (!joined) clusters.push_back({m});
        }
        for (const auto& cluster : clusters) {
            if (cluster.size() < 2) continue;
            DuplicateGroup group{{}, size};
            group.nodes.reserve(cluster.size());
            for (const std::size_t m : cluster) group.nodes.push_back(s.hashing[m].node);
            s.report.groups.push_back(std::move(group));
        }
    }
}

// Most reclaimable bytes first; equal ones keep the order they were found in.
void order_groups(DuplicateReport& report) {
    std::stable_sort(report.groups.begin(), report.groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) {
                         return reclaimable_bytes(a) > reclaimable_bytes(b);
                     });
}

}  // namespace

unsigned __int128 reclaimable_bytes(const DuplicateGroup& group) {
    if (group.nodes.empty()) return 0;
    return static_cast<unsigned __int128>(group.nodes.size() - 1) * group.size;
}

std::vector<std::string> group_paths(const FileTree& tree, const DuplicateGroup& group) {
    std::vector<std::string> paths;
    paths.reserve(group.nodes.size());
    for (const NodeId n : group.nodes) paths.push_back(tree.path_of(n));
    return paths;
}

DuplicateReport run_duplicate_search(const FileTree& tree, JobProgress& progress,
                                     const std::function<void(std::uint64_t size)>& before_size) {
    DuplicateSearch s{tree, progress};
    group_by_size(s);
    for (auto first = s.by_size.begin(); first != s.by_size.end();) {
        bool in_memory = false;
        const auto last = next_run(s, first, static_cast<bool>(before_size), in_memory);
        if (before_size) before_size(first->first);
        hash_run(s, first, last, in_memory);
        std::size_t k = 0;
        for (auto it = first; it != last && !s.report.cancelled; ++it) {
            const auto digests = by_digest(s, k, it->second.size());
            if (s.report.cancelled) break;
            compare_equal_digests(s, digests, it->first);
        }
        if (s.report.cancelled) break;
        first = last;
    }
    if (!s.report.cancelled && progress.cancel.load()) s.report.cancelled = true;
    order_groups(s.report);
    return std::move(s.report);
}
