#pragma once

// The snapshots lying in one folder, told apart by what they say of
// themselves, so the user can pick one to compare with instead of typing a
// path remembered from weeks ago.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FoundSnapshot {
    std::string path;
    std::string root;               // the folder it describes
    std::uint64_t captured_at = 0;  // Unix seconds
    std::string problem;            // why it cannot be compared with: cut short, or once read whole
};

// The snapshots among the regular files named *.json directly in `folder`
// (links to files included), newest first, ties by path. Files that are not
// snapshots, cannot be read or are above the size a comparison reads are
// passed over; a folder that cannot be read has none. Most snapshots say what
// they are in their first bytes; only one written with its files first is
// read further. Stops early, with what it found, once `cancel` is set.
std::vector<FoundSnapshot> find_snapshots(const std::string& folder, const std::atomic<bool>* cancel = nullptr);

// The newest of `found` (newest first) that describes `root`, as a comparison
// matches roots, and reads whole; null when none does. Those read on the way
// that do not get their `problem`.
const FoundSnapshot* newest_snapshot_of(std::vector<FoundSnapshot>& found, std::string_view root);
