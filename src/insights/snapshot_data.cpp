/*
 * Keeps a snapshot's entries in order and valid: key checks, appending into the shared key pool,
 * and sorts that leave each file key or unknown path once.
 */
#include "insights/snapshot_data.h"

#include <algorithm>

// Backslashes and colons are ordinary name characters here, so a first
// component such as "c:" is a name like any other, not a drive.
bool is_valid_snapshot_key(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    // The loop runs once past the last slash so the final component is checked too; empty
    // components, as in "a//b" or "a/", pass.
    for (std::size_t start = 0; start <= key.size();) {
        const std::size_t end = std::min(key.find('/', start), key.size());
        const std::string_view part = key.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

void sort_snapshot_files(Snapshot& snap) {
    auto& files = snap.files;
    const auto key_less = [&](const SnapshotEntry& a, const SnapshotEntry& b) { return snap.key(a) < snap.key(b); };
    bool sorted = true;
    // A repeated key counts as unsorted, so only input already strictly ascending skips the sort.
    for (std::size_t i = 1; i < files.size() && sorted; ++i) sorted = key_less(files[i - 1], files[i]);
    if (sorted) return;
    std::stable_sort(files.begin(), files.end(), key_less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (i + 1 == files.size() || snap.key(files[i]) != snap.key(files[i + 1])) files[kept++] = files[i];
    files.truncate(kept);
}

void Snapshot::add(std::string_view key_text, SnapshotItem item) {
    files.push_back({key_pool.size(), static_cast<std::uint32_t>(key_text.size()), item});
    key_pool.append(key_text.data(), key_text.size());
}

void sort_unknown(Snapshot& snap) {
    std::sort(snap.unknown.begin(), snap.unknown.end());
    snap.unknown.erase(std::unique(snap.unknown.begin(), snap.unknown.end()), snap.unknown.end());
}
