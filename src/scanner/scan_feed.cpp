#include "scanner/scan_feed.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

std::uint64_t thread_cpu_microseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000;
}

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

template <class T>
void append_from(PodArray<T>& to, const PodArray<T>& from, std::size_t first, std::size_t end) {
    to.append(from.data() + first, end - first);
}

// Room for `count` elements with their pages already in memory: a fresh page
// costs a fault, which is better taken here than under the growing tree's
// lock, where it would hold up every worker.
template <class T>
void make_room(PodArray<T>& a, std::size_t count) {
    if (a.capacity() >= count) return;
    // Past the old capacity the pages are new; before it, in memory already.
    const std::size_t size = a.size(), faulted = a.capacity();
    a.grow_uninitialized(count);
    std::fill(a.begin() + static_cast<std::ptrdiff_t>(faulted), a.end(), T{});
    a.truncate(size);
}

// Children grouped by parent, each group largest first, from the index the
// snapshot had (of its first `known` nodes) and the nodes added since. A tree
// only grows, and a folder's entries come together: a group keeps its members
// and, when none of their totals changed, its order; only groups that are new
// or hold a node whose totals changed are sorted again. The passes over all
// nodes are sequential copies; the work that depends on the tree's order is
// the new nodes' alone.
void reindex(SnapshotPublisher& p, ChildIndex& index, const FileTree& tree, const std::vector<NodeId>& changed) {
    const std::size_t n = tree.node_count();
    const std::size_t known = index.offsets.empty() ? 0 : index.offsets.size() - 1;
    const auto old_count = [&](std::size_t id) -> std::uint32_t {
        return id < known ? index.offsets[id + 1] - index.offsets[id] : 0;
    };
    ChildIndex& fresh = p.spare_index;
    fresh.order = p.order;
    fresh.offsets.resize(n + 1);
    fresh.offsets[0] = 0;
    for (std::size_t id = 0; id < n; ++id) fresh.offsets[id + 1] = old_count(id);
    for (std::size_t i = known; i < n; ++i)
        if (const NodeId parent = tree.parent[i]; parent != NO_NODE) ++fresh.offsets[parent + 1];
    for (std::size_t id = 0; id < n; ++id) fresh.offsets[id + 1] += fresh.offsets[id];
    fresh.children.resize(fresh.offsets[n]);

    // Groups out of order: those that hold a node whose totals changed, and
    // those that gained members.
    p.resort.assign(n, 0);
    for (const NodeId c : changed)
        if (tree.parent[c] != NO_NODE) p.resort[tree.parent[c]] = 1;
    for (std::size_t id = 0; id < n; ++id) {
        const std::uint32_t before = old_count(id);
        if (before > 0)
            std::memcpy(fresh.children.data() + fresh.offsets[id], index.children.data() + index.offsets[id],
                        before * sizeof(NodeId));
    }
    // The new nodes after the members their parent had, in id order; a
    // folder's come one after the other, so the parent is looked up once a run.
    std::unordered_map<NodeId, std::uint32_t> next;  // where each parent's next new member goes
    NodeId run_parent = NO_NODE;
    std::uint32_t* slot = nullptr;
    for (std::size_t i = known; i < n; ++i) {
        const NodeId parent = tree.parent[i];
        if (parent == NO_NODE) continue;
        if (parent != run_parent) {
            slot = &next.try_emplace(parent, fresh.offsets[parent] + old_count(parent)).first->second;
            run_parent = parent;
            p.resort[parent] = 1;
        }
        fresh.children[(*slot)++] = static_cast<NodeId>(i);
    }
    for (std::size_t id = 0; id < n; ++id)
        if (p.resort[id] && fresh.offsets[id + 1] - fresh.offsets[id] >= 2)
            fresh.sort_children_by_size(static_cast<NodeId>(id), tree);
    std::swap(index, fresh);
}

void publish(SnapshotPublisher& p, std::shared_ptr<ScanData> data, bool ids_carry_over,
             std::chrono::steady_clock::time_point began, std::uint64_t cpu_began) {
    data->generation = ++p.published;
    data->state = TreeState::Reading;
    data->ids_carry_over = ids_carry_over;
    data->used_mft = p.used_mft;
    data->paths_on_disk = p.paths_on_disk;
    data->elapsed = seconds_between(p.started, began);
    p.last = data;
    std::shared_ptr<ScanData> untaken;
    {
        std::lock_guard lock(p.feed->mutex);
        untaken = std::exchange(p.feed->latest, std::move(data));
        p.feed->wanted = false;
    }
    const auto now = std::chrono::steady_clock::now();
    // What the scan lost to it is the processor time it took; waiting for a
    // processor on a busy machine took nothing from the scan.
    const std::uint64_t cpu = thread_cpu_microseconds() - cpu_began;
    p.feed->published.fetch_add(1, std::memory_order_relaxed);
    p.feed->build_microseconds.fetch_add(static_cast<std::uint64_t>(seconds_between(began, now) * 1e6),
                                         std::memory_order_relaxed);
    p.feed->build_cpu_microseconds.fetch_add(cpu, std::memory_order_relaxed);
    p.next_due = now + std::max<std::chrono::steady_clock::duration>(
                           SNAPSHOT_INTERVAL, std::chrono::microseconds(cpu * SNAPSHOT_COST_SHARE));
}

}  // namespace

bool take_snapshot(ScanFeed& feed, std::shared_ptr<ScanData>& shown) {
    std::lock_guard lock(feed.mutex);
    if (!feed.latest) return false;
    // Freed here only in the rare case the scan did not take the last one back.
    feed.returned = std::exchange(shown, std::move(feed.latest));
    return true;
}

bool snapshot_due(const SnapshotPublisher& publisher) {
    return publisher.feed && publisher.feed->wanted.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() >= publisher.next_due;
}

void publish_growing(SnapshotPublisher& p, const FileTree& growing, std::mutex& lock) {
    const auto began = std::chrono::steady_clock::now();
    const std::uint64_t cpu_began = thread_cpu_microseconds();
    std::shared_ptr<ScanData> data;
    {
        std::lock_guard feed_lock(p.feed->mutex);
        data = std::move(p.feed->returned);
    }
    // Shown elsewhere still (a panel's task reads it), or not one of this
    // walk's: this one starts from a copy of the newest (from nothing before
    // the first), and the other is let go here, not on the window's thread.
    if (!data || data.use_count() != 1 || !data->ids_carry_over) {
        const std::shared_ptr<const ScanData> newest = p.last.lock();
        data = newest && newest->ids_carry_over ? std::make_shared<ScanData>(*newest) : std::make_shared<ScanData>();
    }
    FileTree& t = data->tree;
    const std::size_t first = t.node_count();
    std::size_t n = first;
    std::size_t names = 0;
    {
        std::lock_guard tree_lock(lock);
        n = growing.node_count();
        names = growing.names.size();
    }
    // What it will hold by the time the lock is taken again, with room for
    // what the workers add meanwhile.
    n += n / 16 + 65536;
    names += names / 16 + (1 << 20);
    make_room(t.parent, n);
    make_room(t.size, n);
    make_room(t.allocated, n);
    make_room(t.modified, n);
    make_room(t.name_offset, n);
    make_room(t.name_len, n);
    make_room(t.flags, n);
    make_room(t.names, names);
    {
        std::lock_guard tree_lock(lock);
        n = growing.node_count();
        append_from(t.parent, growing.parent, first, n);
        append_from(t.size, growing.size, first, n);
        append_from(t.allocated, growing.allocated, first, n);
        append_from(t.modified, growing.modified, first, n);
        append_from(t.name_offset, growing.name_offset, first, n);
        append_from(t.name_len, growing.name_len, first, n);
        append_from(t.names, growing.names, t.names.size(), growing.names.size());
        // Older folders change flags as they are read.
        t.flags.clear();
        t.flags.append(growing.flags.data(), n);
    }
    t.files.grow_uninitialized(n);
    t.folders.grow_uninitialized(n);
    std::fill(t.folders.begin() + first, t.folders.end(), 0u);
    const std::vector<NodeId> changed = t.aggregate_from(first);
    reindex(p, data->index, t, changed);
    publish(p, std::move(data), true, began, cpu_began);
}

void publish_built(SnapshotPublisher& p, FileTree tree) {
    const auto began = std::chrono::steady_clock::now();
    const std::uint64_t cpu_began = thread_cpu_microseconds();
    std::shared_ptr<ScanData> shown_before;
    {
        // Built afresh, snapshots are not patched: the one handed back is let go here.
        std::lock_guard feed_lock(p.feed->mutex);
        shown_before = std::move(p.feed->returned);
    }
    shown_before.reset();
    auto data = std::make_shared<ScanData>();
    data->tree = std::move(tree);
    data->tree.aggregate();
    data->index = ChildIndex::build(data->tree);
    data->index.sort_all_by_size(data->tree, p.order);
    publish(p, std::move(data), false, began, cpu_began);
}
