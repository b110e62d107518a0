#pragma once

// What a running scan has read so far, for a window that shows the scan as it
// grows. The scan publishes a snapshot (a ScanData of what it has read: totals
// rolled up, children largest first in the scan's index order, folders not
// read yet flagged NODE_NOT_READ) when the window has asked for one since the
// last, and no sooner than its cost allows; the window takes the newest and hands back the
// one it showed, which a walk patches up to date instead of copying the
// whole tree again.
//
// A snapshot is never changed while anyone else holds it: one handed back is
// reused only once the scan holds its last reference.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/measure.h"
#include "model/scan_data.h"

struct ScanFeed {
    // Set by the window while it shows the scan; cleared by each publish.
    std::atomic<bool> wanted{false};
    std::mutex mutex;
    std::shared_ptr<ScanData> latest;    // published and not taken yet; guarded by `mutex`
    std::shared_ptr<ScanData> returned;  // shown before and let go of; guarded by `mutex`
    // What publishing has cost so far, for the benchmarks: snapshots, and the
    // wall and CPU time of the thread that built them.
    std::atomic<std::uint64_t> published{0};
    std::atomic<std::uint64_t> build_microseconds{0};
    std::atomic<std::uint64_t> build_cpu_microseconds{0};
};

// The window's side: when a snapshot newer than `shown` waits, `shown` becomes
// it and the one it held goes back to the scan. Returns whether it did.
bool take_snapshot(ScanFeed& feed, std::shared_ptr<ScanData>& shown);

// Snapshots come no more often than this, and no more often than twenty times
// the processor time the last one took: building them takes at most a
// twentieth of a processor, whatever the size of the tree.
inline constexpr std::chrono::milliseconds SNAPSHOT_INTERVAL{500};
inline constexpr int SNAPSHOT_COST_SHARE = 20;

// The scan's side, kept by the engine that publishes.
struct SnapshotPublisher {
    std::shared_ptr<ScanFeed> feed;
    bool paths_on_disk = true;
    bool used_mft = false;
    // What each folder's children are sorted by, largest first: the finished
    // tree's order (ScanOptions::index_order), so rows keep their places
    // when the scan ends.
    Measure order = Measure::Apparent;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_due = started;
    std::uint64_t published = 0;  // how many so far; each snapshot's generation is its number
    // The newest published, while the window holds it: what a snapshot starts
    // from when none is handed back to patch (it never changes, so it is
    // copied without holding up the scan).
    std::weak_ptr<const ScanData> last{};
    // Reused from snapshot to snapshot.
    ChildIndex spare_index{};
    std::vector<std::uint8_t> resort{};
};

// Whether the window wants a snapshot and one is due.
bool snapshot_due(const SnapshotPublisher& publisher);

// Publishes what `growing` holds. It is an append-only tree (parents before
// children) that other threads extend under `lock`: the lock is held only
// while the nodes added since the snapshot being patched are copied. Its
// folders carry no totals yet; the snapshot's ids are the growing tree's.
void publish_growing(SnapshotPublisher& publisher, const FileTree& growing, std::mutex& lock);

// Publishes a tree built afresh for the snapshot, totals not rolled up yet.
// Its ids need not match an earlier snapshot's.
void publish_built(SnapshotPublisher& publisher, FileTree tree);
