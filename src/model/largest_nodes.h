#pragma once

// The largest nodes of a tree under some test, gathered on all cores: what the
// largest-files list and the name search share. The test runs inside the
// caller's loop, so each list keeps its own tight loop over the columns.

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "model/file_tree.h"

// A node with its size beside it, so ordering reads no column at random.
struct Sized {
    std::uint64_t size;
    NodeId id;
};
// Size descending, equal sizes by id: a total order, so what is kept does not
// depend on how the work was split.
inline bool larger_first(const Sized& a, const Sized& b) { return a.size != b.size ? a.size > b.size : a.id < b.id; }

// The first `limit` under larger_first of the nodes offered to it, in any
// order. Candidates gather until twice the limit and the better half stays;
// from then on only a node ahead of the last one kept can enter. Once any
// collector has kept `limit` nodes of at least some size, a smaller size
// cannot be among the `limit` largest anywhere: `shared` carries the highest
// such size across threads (an equal size must still enter: its id may be
// smaller).
class LargestKept {
public:
    // `room`: the most candidates there can be, so the buffer never grows by
    // copying (pages that are never written cost nothing).
    LargestKept(std::size_t limit, std::size_t room, std::atomic<std::uint64_t>& shared)
        : limit_(limit), shared_(shared) {
        kept_.reserve(std::min(2 * limit, room));
    }
    bool wants(std::uint64_t size, NodeId id) const {
        if (size < shared_.load(std::memory_order_relaxed)) return false;
        return !full_ || larger_first({size, id}, last_);
    }
    void add(std::uint64_t size, NodeId id) {
        kept_.push_back({size, id});
        if (kept_.size() >= 2 * limit_) trim();
    }
    std::vector<Sized>& kept() { return kept_; }

private:
    void trim() {
        std::nth_element(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(limit_ - 1), kept_.end(),
                         larger_first);
        kept_.resize(limit_);
        last_ = kept_.back();
        full_ = true;
        std::uint64_t seen = shared_.load(std::memory_order_relaxed);
        while (seen < last_.size && !shared_.compare_exchange_weak(seen, last_.size, std::memory_order_relaxed)) {
        }
    }

    std::size_t limit_;
    std::atomic<std::uint64_t>& shared_;
    std::vector<Sized> kept_;
    Sized last_{};
    bool full_ = false;
};

// Each thread keeps its own candidates (and counts its matches), so the
// buffers are made once per thread, not once per chunk of work.
struct Collector {
    LargestKept kept;
    std::size_t matched = 0;
};
using Collectors = tbb::enumerable_thread_specific<Collector>;

// Runs body(first, end, collector) over the ids 1 .. count - 1 (never the
// root) on all cores and returns the `limit` first under larger_first of
// everything collected, sorted; only those are fully sorted. `matched` sums
// the collectors' counts.
template <class Body>
std::vector<NodeId> collect_largest(std::size_t count, std::size_t limit, std::size_t grain, Body&& body,
                                    std::size_t* matched = nullptr, const std::atomic<bool>* cancel = nullptr) {
    if (count < 2 || limit == 0) return {};
    std::atomic<std::uint64_t> shared{0};
    Collectors collectors([&] { return Collector{LargestKept(limit, count, shared), 0}; });
    tbb::parallel_for(tbb::blocked_range<NodeId>(1, static_cast<NodeId>(count), grain),
                      [&](const tbb::blocked_range<NodeId>& r) {
                          if (cancel == nullptr || !cancel->load(std::memory_order_relaxed))
                              body(r.begin(), r.end(), collectors.local());
                      });
    std::vector<Sized> all;
    for (Collector& c : collectors) {
        if (matched != nullptr) *matched += c.matched;
        std::vector<Sized>& kept = c.kept.kept();
        if (all.empty()) all.swap(kept);
        else all.insert(all.end(), kept.begin(), kept.end());
    }
    if (all.size() > limit) {
        std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit), all.end(), larger_first);
        all.resize(limit);
    }
    std::sort(all.begin(), all.end(), larger_first);
    std::vector<NodeId> out(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) out[i] = all[i].id;
    return out;
}
