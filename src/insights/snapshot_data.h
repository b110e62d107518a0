#pragma once

// A snapshot in memory: every file's size and time below one scanned folder,
// as saved, read back and compared (insights/snapshot.h, snapshot_json.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // The paths whose contents the scan could not know (folders it could not
    // read, entries it left out), sorted byte-wise: nothing below them is
    // added or removed in a comparison. Keyed as files are.
    std::vector<std::string> unknown;

    std::string_view key(const SnapshotEntry& e) const { return {key_pool.data() + e.key_offset, e.key_len}; }
    void add(std::string_view key, SnapshotItem item);
};

// A key is a relative path: never empty, no leading "/", no "." or ".."
// component.
bool is_valid_snapshot_key(std::string_view key);
// Sorted by key; for a key given twice the later entry wins, as in a map.
void sort_snapshot_files(Snapshot& snapshot);
// Sorts the unknown paths byte-wise, each once.
void sort_unknown(Snapshot& snapshot);
