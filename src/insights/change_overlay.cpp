#include "insights/change_overlay.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string_view>

namespace {

constexpr const char* CANCELLED = "Cancelled";
constexpr std::uint32_t NONE = 0xFFFFFFFFu;
// How many nodes pass between two looks at `cancel`.
constexpr std::size_t CHECK_EVERY = 1u << 16;

// The keys of the rows, and every folder above them, as a trie held in one
// hash table: an entry is one component under its parent entry, so a node of
// the tree matches an entry when its parent matched the entry's parent and its
// name equals the component. The tree is then read once in id order (parents
// before children), with no path built and no search among siblings, which a
// folder of a million files would make quadratic.
struct KeyTrie {
    struct Entry {
        const char* name;        // the component, inside a row's key
        std::uint32_t name_len;
        std::uint32_t parent;    // entry of the folder above; NONE for the root
        std::uint32_t node;      // the live folder that matched, or NONE
        std::uint32_t row;       // the row keyed exactly by this path, or NONE
    };
    std::vector<Entry> entries;
    // Entry index + 1 in the low half (0 = empty), the hash's high bits above,
    // so most probes that miss never read an entry.
    std::vector<std::uint64_t> slots;
    std::uint64_t mask = 0;

    static constexpr std::uint64_t HIGH = 0xFFFFFFFF00000000ull;

    static std::uint64_t hash(std::uint32_t parent, std::string_view name) {
        std::uint64_t h = std::hash<std::string_view>{}(name) ^ (parent * 0x9E3779B97F4A7C15ull);
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 29);
    }

    bool is(std::uint32_t e, std::uint32_t parent, std::string_view name) const {
        const Entry& en = entries[e];
        return en.parent == parent && std::string_view(en.name, en.name_len) == name;
    }

    // The entry a probe for `h` meets first, for prefetching; NONE if empty.
    std::uint32_t first_candidate(std::uint64_t h) const {
        const std::uint64_t s = slots[h & mask];
        return s != 0 && (s & HIGH) == (h & HIGH) ? static_cast<std::uint32_t>(s) - 1 : NONE;
    }

    std::uint32_t find(std::uint32_t parent, std::string_view name, std::uint64_t h) const {
        for (std::uint64_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint64_t s = slots[i];
            if (s == 0) return NONE;
            if ((s & HIGH) == (h & HIGH) && is(static_cast<std::uint32_t>(s) - 1, parent, name))
                return static_cast<std::uint32_t>(s) - 1;
        }
    }

    void rehash(std::size_t cap) {
        slots.assign(cap, 0);
        mask = cap - 1;
        for (std::uint32_t e = 1; e < entries.size(); ++e) {
            const std::uint64_t h = hash(entries[e].parent, std::string_view(entries[e].name, entries[e].name_len));
            std::uint64_t i = h & mask;
            while (slots[i] != 0) i = (i + 1) & mask;
            slots[i] = (h & HIGH) | (std::uint64_t{e} + 1);
        }
    }

    // The entry of `name` under `parent` (its hash `h`), added if new. The
    // table stays at most two thirds full.
    std::uint32_t insert(std::uint32_t parent, std::string_view name, std::uint64_t h) {
        if ((entries.size() + 1) * 3 > slots.size() * 2) rehash(std::max<std::size_t>(64, slots.size() * 2));
        std::uint64_t i = h & mask;
        for (;; i = (i + 1) & mask) {
            const std::uint64_t s = slots[i];
            if (s == 0) break;
            if ((s & HIGH) == (h & HIGH) && is(static_cast<std::uint32_t>(s) - 1, parent, name))
                return static_cast<std::uint32_t>(s) - 1;
        }
        const auto e = static_cast<std::uint32_t>(entries.size());
        entries.push_back({name.data(), static_cast<std::uint32_t>(name.size()), parent, NONE, NONE});
        slots[i] = (h & HIGH) | (std::uint64_t{e} + 1);
        return e;
    }
};

// Rows go into the trie several at a time, a step of each in turn, so the
// memory waits of one row's probe overlap the others' (a million rows of
// twenty components each are twenty million probes of a table far larger
// than the caches).
bool build_trie(KeyTrie& trie, const std::vector<DiffRow>& rows, const JobProgress& progress) {
    trie.entries.reserve(rows.size() + 1);
    trie.entries.push_back({"", 0, NONE, 0, NONE});  // the root: the empty path
    trie.rehash(std::bit_ceil(rows.size() * 2 + 64));
    constexpr std::size_t LANES = 16;
    struct Lane {
        std::uint32_t row = NONE;
        std::uint32_t at = 0;
        std::uint32_t candidate = NONE;
        std::size_t start = 0;
        std::string_view name;
        std::uint64_t h = 0;
    };
    Lane lanes[LANES];
    std::size_t next = 0, active = 0;
    const auto start_row = [&](Lane& lane) {
        lane.row = NONE;
        if (next == rows.size()) return;
        if (next + LANES < rows.size()) __builtin_prefetch(rows[next + LANES].path.data());
        lane = {static_cast<std::uint32_t>(next++), 0, NONE, 0, {}, 0};
        ++active;
    };
    for (Lane& lane : lanes) start_row(lane);
    for (std::size_t round = 0; active != 0; ++round) {
        if (round % 4096 == 0 && progress.cancel.load(std::memory_order_relaxed)) return false;
        for (Lane& lane : lanes) {
            if (lane.row == NONE) continue;
            const std::string_view key = rows[lane.row].path;
            const std::size_t slash = key.find('/', lane.start);
            lane.name = key.substr(lane.start, (slash == std::string_view::npos ? key.size() : slash) - lane.start);
            lane.h = KeyTrie::hash(lane.at, lane.name);
            __builtin_prefetch(&trie.slots[lane.h & trie.mask]);
        }
        for (Lane& lane : lanes) {
            if (lane.row == NONE) continue;
            lane.candidate = trie.first_candidate(lane.h);
            if (lane.candidate != NONE) __builtin_prefetch(&trie.entries[lane.candidate]);
        }
        for (Lane& lane : lanes) {
            if (lane.row == NONE || lane.candidate == NONE) continue;
            __builtin_prefetch(trie.entries[lane.candidate].name);
        }
        for (Lane& lane : lanes) {
            if (lane.row == NONE) continue;
            lane.at = trie.insert(lane.at, lane.name, lane.h);
            const std::string_view key = rows[lane.row].path;
            lane.start += lane.name.size() + 1;
            if (lane.start <= key.size()) continue;
            if (trie.entries[lane.at].row == NONE) trie.entries[lane.at].row = lane.row;
            --active;
            start_row(lane);
        }
    }
    return true;
}

std::int64_t clamp_delta(__int128 d) {
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    return d < lo ? lo : d > hi ? hi : static_cast<std::int64_t>(d);
}

void add(FolderChange& to, const FolderChange& from) {
    to.added_bytes += from.added_bytes;
    to.removed_bytes += from.removed_bytes;
    to.added += from.added;
    to.removed += from.removed;
    to.modified += from.modified;
}

bool cancelled(const JobProgress& progress) { return progress.cancel.load(std::memory_order_relaxed); }

}  // namespace

const FolderChange* ChangeOverlay::folder(NodeId id) const {
    const auto it = std::lower_bound(changed_folders.begin(), changed_folders.end(), id);
    if (it == changed_folders.end() || *it != id) return nullptr;
    return &folder_changes[static_cast<std::size_t>(it - changed_folders.begin())];
}

std::uint64_t ChangeOverlay::memory_bytes() const {
    return delta.capacity() * sizeof(std::int64_t) + change.capacity() * sizeof(NodeChange) +
           changed_folders.capacity() * sizeof(NodeId) + folder_changes.capacity() * sizeof(FolderChange);
}

std::expected<ChangeOverlay, std::string> change_overlay(const FileTree& tree, const ChildIndex&,
                                                         const std::vector<DiffRow>& rows, JobProgress& progress) {
    const std::size_t count = tree.node_count();
    ChangeOverlay overlay;
    if (cancelled(progress)) return std::unexpected(CANCELLED);
    if (count == 0 || tree.is_deleted(0)) return overlay;
    progress.total.store(count, std::memory_order_relaxed);

    // Every key and every folder prefix of it, once.
    KeyTrie trie;
    if (!build_trie(trie, rows, progress)) return std::unexpected(CANCELLED);

    // One pass in id order. A folder's delta holds, for now, the trie entry
    // its path matched (NONE when none did, or it is not live): a child can
    // only match below a folder that matched.
    overlay.delta.assign(count, 0);
    overlay.change.assign(count, NodeChange::None);
    struct ChangedFile {
        NodeId node;
        std::uint32_t row;
    };
    std::vector<ChangedFile> changed_files;
    std::int64_t* delta = overlay.delta.data();
    const auto tag_of = [&](NodeId n) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(delta[n])); };
    delta[0] = 0;
    // Pipelined as the trie's build is: a node's probe is hashed and its
    // table slot fetched DEPTH nodes ahead, its entry and name on the way,
    // whenever its parent is already done by then.
    constexpr std::size_t DEPTH = 32;
    struct Ahead {
        std::uint64_t h;
        std::uint32_t up;
        std::uint32_t candidate;
        std::uint8_t state;  // 0 not staged, 1 staged, 2 cannot match
    };
    Ahead ahead[2 * DEPTH] = {};
    const auto slot_of = [](std::size_t i) -> std::size_t { return i % (2 * DEPTH); };
    for (std::size_t i = 1; i < count; ++i) {
        if (i % CHECK_EVERY == 0) {
            if (cancelled(progress)) return std::unexpected(CANCELLED);
            progress.done.store(i, std::memory_order_relaxed);
        }
        if (i + 2 * DEPTH < count) __builtin_prefetch(&delta[tree.parent[i + 2 * DEPTH]]);
        if (const std::size_t j = i + DEPTH; j < count && tree.parent[j] < i) {
            Ahead& a = ahead[slot_of(j)];
            a.up = tag_of(tree.parent[j]);
            a.candidate = NONE;
            if (a.up == NONE || tree.is_deleted(static_cast<NodeId>(j))) {
                a.state = 2;
            } else {
                a.state = 1;
                a.h = KeyTrie::hash(a.up, tree.name(static_cast<NodeId>(j)));
                __builtin_prefetch(&trie.slots[a.h & trie.mask]);
            }
        }
        if (const std::size_t j = i + DEPTH / 2; j < count) {
            Ahead& a = ahead[slot_of(j)];
            if (a.state == 1 && (a.candidate = trie.first_candidate(a.h)) != NONE)
                __builtin_prefetch(&trie.entries[a.candidate]);
        }
        if (const std::size_t j = i + DEPTH / 4; j < count) {
            const Ahead& a = ahead[slot_of(j)];
            if (a.state == 1 && a.candidate != NONE) __builtin_prefetch(trie.entries[a.candidate].name);
        }
        const auto n = static_cast<NodeId>(i);
        const bool dir = tree.is_dir(n);
        Ahead& a = ahead[slot_of(i)];
        std::uint32_t e = NONE;
        if (a.state == 1) {
            e = trie.find(a.up, tree.name(n), a.h);
        } else if (a.state == 0) {
            const std::uint32_t up = tag_of(tree.parent[n]);
            if (up != NONE && !tree.is_deleted(n)) {
                const std::string_view name = tree.name(n);
                e = trie.find(up, name, KeyTrie::hash(up, name));
            }
        }
        a.state = 0;
        if (dir) {
            delta[n] = static_cast<std::int64_t>(std::uint64_t{e});
            if (e != NONE) trie.entries[e].node = n;
            continue;
        }
        if (e == NONE || trie.entries[e].row == NONE) continue;
        const DiffRow& row = rows[trie.entries[e].row];
        if (row.change == "added") overlay.change[n] = NodeChange::Added;
        else if (row.change == "modified") overlay.change[n] = NodeChange::Modified;
        else continue;  // a removed file that is back: a race, counted as removed below
        delta[n] = clamp_delta(row.delta);
        changed_files.push_back({n, trie.entries[e].row});
    }

    // Removed files: at the deepest folder of their path that is live now.
    std::vector<NodeId> removed_at;
    std::vector<std::uint32_t> removed_rows;
    for (std::uint32_t e = 0; e < trie.entries.size(); ++e) {
        const KeyTrie::Entry& en = trie.entries[e];
        if (en.row == NONE || rows[en.row].change != "removed") continue;
        std::uint32_t up = en.parent;
        while (trie.entries[up].node == NONE) up = trie.entries[up].parent;
        removed_at.push_back(trie.entries[up].node);
        removed_rows.push_back(en.row);
    }
    trie = KeyTrie();
    if (cancelled(progress)) return std::unexpected(CANCELLED);

    // Folders with a change below: marked (-1) along the ancestor chains,
    // then numbered in id order; a folder's delta holds its number meanwhile.
    for (std::size_t i = 0; i < count; ++i)
        if (tree.flags[i] & NODE_DIR) delta[i] = 0;
    const auto mark_up = [&](NodeId f) {
        for (; f != NO_NODE && delta[f] == 0; f = tree.parent[f]) delta[f] = -1;
    };
    for (const ChangedFile& f : changed_files) mark_up(tree.parent[f.node]);
    for (const NodeId f : removed_at) mark_up(f);
    if (cancelled(progress)) return std::unexpected(CANCELLED);
    for (std::size_t i = 0; i < count; ++i) {
        if (!(tree.flags[i] & NODE_DIR) || delta[i] != -1) continue;
        delta[i] = static_cast<std::int64_t>(overlay.changed_folders.size());
        overlay.changed_folders.push_back(static_cast<NodeId>(i));
    }
    const std::size_t folders = overlay.changed_folders.size();
    overlay.folder_changes.assign(folders, FolderChange{});
    std::vector<std::int64_t> folder_delta(folders, 0);

    // Each change at its own folder, then every folder's sums onto its parent,
    // children before parents (descending ids).
    for (const ChangedFile& f : changed_files) {
        const auto s = static_cast<std::size_t>(delta[tree.parent[f.node]]);
        FolderChange& fc = overlay.folder_changes[s];
        if (overlay.change[f.node] == NodeChange::Added) {
            ++fc.added;
            fc.added_bytes += rows[f.row].after;
        } else {
            ++fc.modified;
        }
        folder_delta[s] += delta[f.node];
    }
    std::vector<ChangedFile>().swap(changed_files);
    for (std::size_t k = 0; k < removed_at.size(); ++k) {
        const auto s = static_cast<std::size_t>(delta[removed_at[k]]);
        const DiffRow& row = rows[removed_rows[k]];
        ++overlay.folder_changes[s].removed;
        overlay.folder_changes[s].removed_bytes += row.before;
        folder_delta[s] += clamp_delta(row.delta);
    }
    for (std::size_t s = folders; s-- > 1;) {
        const NodeId p = tree.parent[overlay.changed_folders[s]];
        const auto ps = static_cast<std::size_t>(delta[p]);
        add(overlay.folder_changes[ps], overlay.folder_changes[s]);
        folder_delta[ps] += folder_delta[s];
    }
    for (std::size_t s = 0; s < folders; ++s) delta[overlay.changed_folders[s]] = folder_delta[s];
    if (folders != 0) {
        overlay.total = overlay.folder_changes[0];
        overlay.net = folder_delta[0];
    }
    progress.done.store(count, std::memory_order_relaxed);
    return overlay;
}

std::vector<FolderChangeLine> folder_change_lines(const FileTree& tree, const ChangeOverlay& overlay,
                                                  std::uint32_t depth) {
    const auto& ids = overlay.changed_folders;
    // Parents come before their children, and a changed folder's parent has
    // changed too, so each depth is one more than its parent's.
    std::vector<std::uint32_t> depths(ids.size(), 0);
    std::vector<FolderChangeLine> lines;
    for (std::size_t s = 0; s < ids.size(); ++s) {
        const NodeId p = tree.parent[ids[s]];
        if (p != NO_NODE) {
            const auto at = std::lower_bound(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(s), p);
            depths[s] = depths[static_cast<std::size_t>(at - ids.begin())] + 1;
        }
        if (depths[s] <= depth) lines.push_back({overlay.delta[ids[s]], overlay.folder_changes[s], ids[s]});
    }
    // Equal changes in path order, so the report reads the same for two scans
    // of one tree whatever ids the scan gave.
    std::vector<std::string> paths(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) paths[i] = tree.path_of(lines[i].node);
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto magnitude = [](std::int64_t d) {
        return d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::uint64_t ma = magnitude(lines[a].net), mb = magnitude(lines[b].net);
        if (ma != mb) return ma > mb;
        return paths[a] < paths[b];
    });
    std::vector<FolderChangeLine> sorted;
    sorted.reserve(lines.size());
    for (const std::size_t i : order) sorted.push_back(lines[i]);
    return sorted;
}
