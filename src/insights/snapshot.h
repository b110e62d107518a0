#pragma once

// A record of every file's size and time in one scanned folder, saved as
// compact JSON (insights/snapshot_json.h) and compared with a later scan.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "model/file_tree.h"
#include "model/pod_array.h"

struct SnapshotItem {
    std::uint64_t size = 0;
    std::uint32_t modified = 0;
    bool operator==(const SnapshotItem&) const = default;
};

// One file of a snapshot: its key lives in the snapshot's key pool.
struct SnapshotEntry {
    std::uint64_t key_offset = 0;
    std::uint32_t key_len = 0;
    SnapshotItem item;
};

struct Snapshot {
    std::uint32_t version = 1;
    std::string root;              // canonical path of the scanned folder
    std::uint64_t captured_at = 0; // Unix seconds
    // One entry per file, keyed by its path relative to the root with "/",
    // sorted byte-wise, each key once. A key holds the name bytes as the file
    // system gave them (not always UTF-8); the file format escapes the bytes
    // that are not UTF-8. Keys sit back to back in one pool: a million files
    // cost two allocations, not a million.
    PodArray<SnapshotEntry> files;
    PodArray<char> key_pool;

    std::string_view key(const SnapshotEntry& e) const { return {key_pool.data() + e.key_offset, e.key_len}; }
    void add(std::string_view key, SnapshotItem item);
};

// A key is a relative path: never empty, no leading "/", no "." or ".."
// component.
bool is_valid_snapshot_key(std::string_view key);
// Sorted by key; for a key given twice the later entry wins, as in a map.
void sort_snapshot_files(Snapshot& snapshot);

enum class Change : std::uint8_t { Added, Removed, Modified };

// The word a change is written as in the exports and the window.
std::string_view change_name(Change change);

struct DiffRow {
    __int128 delta = 0;  // after - before
    std::string path;    // the key: name bytes, possibly with NULs from a foreign file; use its length
    Change change = Change::Modified;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

inline constexpr std::uint64_t MAX_SNAPSHOT_BYTES = 512ull << 20;

std::expected<Snapshot, std::string> build_snapshot(const FileTree& tree);
// Creates a new file (never replaces one) and returns its path.
std::expected<std::string, std::string> save_snapshot(const FileTree& tree, const std::string& path);
std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path);
// The same, ending with "Cancelled" once the job's `cancel` is set: it is
// checked between the steps and whenever a wait for the file is interrupted by
// a signal. `bytes` counts the snapshot's bytes read.
std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path,
                                                                      JobProgress& progress);
