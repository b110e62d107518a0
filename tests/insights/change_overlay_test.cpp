/*
 * Tests change_overlay, which lays a snapshot comparison's rows over a scanned tree: a signed byte
 * delta and a change kind per node, summed into every folder up to the root, and per-folder counts
 * of added, removed and modified files. A row for a live file lands on its node; a removed row
 * lands at the deepest live folder above its path; other rows add nothing. Sample holds each such
 * case, a large random tree is checked against a recount done here, and further tests cover
 * folder_change_lines, sums near 2^63 and cancelling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "insights/change_overlay.h"

namespace {

// The delta is after minus before in 128 bits, so shrinking is negative and never wraps: before
// 500 and after 10 give -490.
DiffRow row(Change change, const std::string& path, std::uint64_t before, std::uint64_t after) {
    return {static_cast<__int128>(after) - static_cast<__int128>(before), path, change, before, after};
}

// The scan after the changes: a/b/c/grown.bin grew, new.txt is new, old/ is
// gone with its files, f was a folder and is a file now, g the reverse, and
// trashed/ was moved to the trash in the window.
struct Sample {
    FileTree tree;
    ChildIndex index;
    std::vector<DiffRow> rows;

    // Ids follow push order: /r 0, a 1, b 2, trashed 3, c 4, grown.bin 5, keep.txt 6, new.txt 7, f
    // 8, g 9, h 10, z 11, quiet 12, same 13.
    Sample() {
        tree.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
        const NodeId a = tree.push_node(0, "a", 0, 0, 0, NODE_DIR);
        const NodeId b = tree.push_node(a, "b", 0, 0, 0, NODE_DIR);
        const NodeId trashed = tree.push_node(0, "trashed", 0, 0, 0, NODE_DIR);
        const NodeId c = tree.push_node(b, "c", 0, 0, 0, NODE_DIR);
        tree.push_node(c, "grown.bin", 150, 0, 0, 0);
        tree.push_node(a, "keep.txt", 10, 0, 0, 0);
        tree.push_node(0, "new.txt", 40, 0, 0, 0);
        tree.push_node(0, "f", 3, 0, 0, 0);
        const NodeId g = tree.push_node(0, "g", 0, 0, 0, NODE_DIR);
        tree.push_node(g, "h", 4, 0, 0, 0);
        tree.push_node(trashed, "z", 2, 0, 0, 0);
        const NodeId quiet = tree.push_node(0, "quiet", 0, 0, 0, NODE_DIR);
        tree.push_node(quiet, "same", 1, 0, 0, 0);
        tree.aggregate();
        // Marked after aggregate, so trashed/ keeps its id but is not live: its removed row counts
        // at the root and its file z gets no change.
        tree.mark_deleted(trashed);
        index = ChildIndex::build(tree);
        // In the comparison's order (largest change first), not by path.
        rows = {row(Change::Modified, "a/b/c/grown.bin", 100, 150), row(Change::Removed, "old/x", 30, 0),
                row(Change::Removed, "old/sub/y", 20, 0),          row(Change::Added, "new.txt", 0, 40),
                row(Change::Removed, "f/inner", 11, 0),            row(Change::Removed, "g", 9, 0),
                row(Change::Added, "ghost.txt", 0, 8),             row(Change::Removed, "a/b/lost/deep.txt", 7, 0),
                row(Change::Removed, "trashed/w", 6, 0),           row(Change::Removed, "a/b/gone.txt", 5, 0),
                row(Change::Added, "g/h", 0, 4),                   row(Change::Added, "f", 0, 3),
                row(Change::Modified, "trashed/z", 1, 2)};
    }

    // Looks up a path relative to the root ("" is the root); a path not found fails the test and
    // yields the root's id.
    NodeId at(const std::string& path) const {
        const auto n = find_relative(tree, index, path);
        EXPECT_TRUE(n) << path;
        return n.value_or(0);
    }
};

// On error the failure is recorded and an empty ChangeOverlay returned.
ChangeOverlay overlay_of(const Sample& s) {
    JobProgress progress;
    auto overlay = change_overlay(s.tree, s.index, s.rows, progress);
    EXPECT_TRUE(overlay) << overlay.error();
    return overlay ? std::move(*overlay) : ChangeOverlay{};
}

// The root's 9 is +50 grown.bin, -30 and -20 under old/, +40 new.txt, -11 f/inner, -9 g, -7
// lost/deep.txt, -6 trashed/w, -5 gone.txt, +4 g/h and +3 f; ghost.txt has no node and z is not
// live, so both add nothing.
TEST(ChangeOverlay, EveryNodeGetsItsChangeAndEveryFolderItsSum) {
    const Sample s;
    const ChangeOverlay o = overlay_of(s);
    ASSERT_EQ(o.delta.size(), s.tree.node_count());
    ASSERT_EQ(o.change.size(), s.tree.node_count());
    const struct {
        const char* path;
        std::int64_t delta;
        NodeChange change;
    } nodes[] = {
        // The removed a/b/gone.txt and a/b/lost/deep.txt count at a/b.
        {"", 9, NodeChange::None},
        {"a", 38, NodeChange::None},
        {"a/b", 38, NodeChange::None},
        {"a/b/c", 50, NodeChange::None},
        {"a/b/c/grown.bin", 50, NodeChange::Modified},
        {"a/keep.txt", 0, NodeChange::None},
        {"new.txt", 40, NodeChange::Added},
        {"f", 3, NodeChange::Added},
        {"g", 4, NodeChange::None},
        {"g/h", 4, NodeChange::Added},
        {"quiet", 0, NodeChange::None},
        {"quiet/same", 0, NodeChange::None},
    };
    for (const auto& n : nodes) {
        const NodeId id = s.at(n.path);
        EXPECT_EQ(o.delta[id], n.delta) << n.path;
        EXPECT_EQ(o.change[id], n.change) << n.path;
    }
    // The trashed folder is not live: its file's row has no node.
    const NodeId z = 11;
    ASSERT_EQ(s.tree.name(z), "z");
    EXPECT_EQ(o.delta[z], 0);
    EXPECT_EQ(o.change[z], NodeChange::None);
    EXPECT_EQ(o.delta[s.tree.parent[z]], 0);
    EXPECT_EQ(o.folder(s.tree.parent[z]), nullptr);
}

// At the root: 40 + 4 + 3 = 47 added bytes in 3 files, 30 + 20 + 11 + 9 + 7 + 6 + 5 = 88 removed
// bytes in 7, and grown.bin as the one modified file, which every folder above it also counts.
TEST(ChangeOverlay, FolderCountsHoldRemovedFilesAtTheirDeepestLiveFolder) {
    const Sample s;
    const ChangeOverlay o = overlay_of(s);
    const struct {
        const char* path;
        FolderChange want;
    } folders[] = {
        // old/ is gone, f is no folder any more, g was a file, trashed/ is in
        // the trash: all their removed files count at the root.
        {"", {47, 88, 3, 7, 1}},
        {"a", {0, 12, 0, 2, 1}},
        {"a/b", {0, 12, 0, 2, 1}},
        {"a/b/c", {0, 0, 0, 0, 1}},
        {"g", {4, 0, 1, 0, 0}},
    };
    std::vector<NodeId> ids;
    for (const auto& f : folders) {
        const NodeId id = s.at(f.path);
        ids.push_back(id);
        const FolderChange* got = o.folder(id);
        ASSERT_NE(got, nullptr) << f.path;
        EXPECT_EQ(got->added_bytes, f.want.added_bytes) << f.path;
        EXPECT_EQ(got->removed_bytes, f.want.removed_bytes) << f.path;
        EXPECT_EQ(got->added, f.want.added) << f.path;
        EXPECT_EQ(got->removed, f.want.removed) << f.path;
        EXPECT_EQ(got->modified, f.want.modified) << f.path;
    }
    // changed_folders holds exactly the folders with an entry, in ascending id order: 0, 1, 2, 4,
    // 9.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(o.changed_folders, ids);
    EXPECT_EQ(o.folder_changes.size(), ids.size());
    EXPECT_EQ(o.folder(s.at("quiet")), nullptr);
    EXPECT_EQ(o.folder(s.at("new.txt")), nullptr);
    EXPECT_EQ(o.net, 9);
    EXPECT_EQ(o.total.added, 3u);
    EXPECT_EQ(o.total.removed, 7u);
    EXPECT_EQ(o.total.removed_bytes, 88u);
    // A lower bound: an 8-byte delta per node plus at least one byte for its change kind.
    EXPECT_GE(o.memory_bytes(), s.tree.node_count() * 9);
}

// Removed files thousands of folders deeper than the tree goes, as a
// snapshot from elsewhere may hold: each still counts once at its deepest
// live folder, beside rows that fit the table's first room and rows with
// the same deep folders.
TEST(ChangeOverlay, RemovedFilesFarBelowTheTreeCountAtTheirDeepestLiveFolder) {
    // Each added row is 1000 bytes. The repeated x row adds nothing: c counts 2 removals and 2000
    // bytes, not 3; z counts at a/b since gone/ does not exist and w at the root, so a/b has 5
    // removals, the root 11 and removed bytes grow by 4000.
    Sample s;
    std::string below;
    for (int i = 0; i < 5000; ++i) below += "d/";
    for (const std::string& path : {"a/b/c/" + below + "x", "a/b/c/" + below + "y", "a/b/gone/" + below + "z",
                                    "elsewhere/" + below + "w", "a/b/c/" + below + "x"})  // the last given twice
        s.rows.push_back(row(Change::Removed, path, 1000, 0));
    const ChangeOverlay o = overlay_of(s);
    const auto removed_at = [&](const char* path) {
        const FolderChange* f = o.folder(s.at(path));
        return f ? f->removed : 0u;
    };
    EXPECT_EQ(removed_at("a/b/c"), 2u);
    EXPECT_EQ(removed_at("a/b"), 2u + 3u);  // with gone.txt, lost/deep.txt and the two below c
    EXPECT_EQ(removed_at(""), 7u + 4u);
    EXPECT_EQ(o.total.removed_bytes, 88u + 4000u);
    EXPECT_EQ(o.net, 9 - 4000);
    EXPECT_EQ(o.delta[s.at("a/b/c")], 50 - 2000);
}

// Depth 0 is the root, so a/b/c appears only from depth 3. The expected order puts a/b/c at 50
// first, then a and a/b, tied at 38 and in path order, then the root at 9 and g at 4.
TEST(ChangeOverlay, LinesDownToADepthLargestChangeFirst) {
    const Sample s;
    const ChangeOverlay o = overlay_of(s);
    const struct {
        std::uint32_t depth;
        std::vector<std::string> paths;  // equal changes in path order
    } cases[] = {
        {0, {""}},
        {1, {"a", "", "g"}},
        {3, {"a/b/c", "a", "a/b", "", "g"}},
    };
    for (const auto& c : cases) {
        const auto lines = folder_change_lines(s.tree, o, c.depth);
        ASSERT_EQ(lines.size(), c.paths.size()) << c.depth;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const NodeId id = s.at(c.paths[i]);
            EXPECT_EQ(lines[i].node, id) << c.depth << " " << i;
            EXPECT_EQ(lines[i].net, o.delta[id]);
            EXPECT_EQ(lines[i].change.removed, o.folder(id)->removed);
        }
    }
}

// d/log shrank by 490, so log, d and the root all show -490; lines list folders only. With no rows
// every delta is zero and there are no entries or lines.
TEST(ChangeOverlay, ShrinkingCountsAsNegativeAndNothingChangedIsEmpty) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    const NodeId d = t.push_node(0, "d", 0, 0, 0, NODE_DIR);
    t.push_node(d, "log", 10, 0, 0, 0);
    t.aggregate();
    const ChildIndex index = ChildIndex::build(t);
    JobProgress progress;
    auto shrunk = change_overlay(t, index, {row(Change::Modified, "d/log", 500, 10)}, progress);
    ASSERT_TRUE(shrunk) << shrunk.error();
    EXPECT_EQ(shrunk->delta, (std::vector<std::int64_t>{-490, -490, -490}));
    EXPECT_EQ(shrunk->net, -490);
    const auto lines = folder_change_lines(t, *shrunk, 5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].node, 0u);  // equal changes: the root's path sorts first
    EXPECT_EQ(lines[1].node, d);

    auto none = change_overlay(t, index, {}, progress);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(none->delta, (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_TRUE(none->changed_folders.empty());
    EXPECT_EQ(none->folder(0), nullptr);
    EXPECT_TRUE(folder_change_lines(t, *none, 5).empty());
}

// Sizes from a snapshot or a scan file reach 2^63 and beyond; what the
// overlay shows is the exact figure, or nothing: a change or a sum that does
// not fit 64 signed bits refuses the overlay.
TEST(ChangeOverlay, SizesNearTwoToThe63AreExactOrRefused) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::int64_t>::max();
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    const NodeId a = t.push_node(0, "a", 0, 0, 0, NODE_DIR);
    const NodeId b = t.push_node(0, "b", 0, 0, 0, NODE_DIR);
    t.push_node(a, "big", 0, 0, 0, 0);
    t.push_node(b, "new", 0, 0, 0, 0);
    const ChildIndex index = ChildIndex::build(t);
    // Refused: two removals of MAX make 2^64 - 2 removed bytes; a shrink of UINT64_MAX gives a
    // delta below -2^63; added bytes of MAX + 1 fit unsigned yet are refused; and modified growth
    // of MAX + 1 is refused though the net, MAX - 1, would fit. Losses of MAX - 1 and 1 sum to
    // -MAX, which fits.
    const struct {
        const char* what;
        std::vector<DiffRow> rows;
        bool refused;
        std::int64_t root, in_a, in_b;
        std::uint64_t added, removed;
    } cases[] = {
        {"two files of 2^63 - 1 gone", {row(Change::Removed, "a/x", MAX, 0), row(Change::Removed, "b/y", MAX, 0)},
         true, 0, 0, 0, 0, 0},
        {"2^63 - 1 gone, as much added", {row(Change::Removed, "a/x", MAX, 0), row(Change::Added, "b/new", 0, MAX)},
         false, 0, -static_cast<std::int64_t>(MAX), static_cast<std::int64_t>(MAX), MAX, MAX},
        {"grown to 2^63 - 1, as much gone", {row(Change::Modified, "a/big", 0, MAX), row(Change::Removed, "b/y", MAX, 0)},
         false, 0, static_cast<std::int64_t>(MAX), -static_cast<std::int64_t>(MAX), 0, MAX},
        {"the largest loss that fits", {row(Change::Removed, "a/x", MAX - 1, 0), row(Change::Removed, "b/y", 1, 0)},
         false, -static_cast<std::int64_t>(MAX), -static_cast<std::int64_t>(MAX - 1), -1, 0, MAX},
        {"one file shrunk by more than 2^63", {row(Change::Modified, "a/big", UINT64_MAX, 0)}, true, 0, 0, 0, 0, 0},
        {"added bytes past 2^63 - 1", {row(Change::Added, "a/big", 0, MAX), row(Change::Added, "b/new", 0, 1)}, true,
         0, 0, 0, 0, 0},
        {"added bytes past 2^64", {row(Change::Added, "a/big", 0, UINT64_MAX), row(Change::Added, "b/new", 0, 2)}, true,
         0, 0, 0, 0, 0},
        {"modified bytes past 2^63 - 1",
         {row(Change::Modified, "a/big", 0, MAX), row(Change::Modified, "b/new", 0, 1), row(Change::Removed, "b/y", 2, 0)},
         true, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        JobProgress progress;
        const auto o = change_overlay(t, index, c.rows, progress);
        ASSERT_EQ(!o, c.refused) << c.what;
        if (!o) {
            EXPECT_EQ(o.error(), "Sizes that add up to more than 2^63 - 1 bytes") << c.what;
            continue;
        }
        EXPECT_EQ(o->net, c.root) << c.what;
        EXPECT_EQ(o->delta[0], c.root) << c.what;
        EXPECT_EQ(o->delta[a], c.in_a) << c.what;
        EXPECT_EQ(o->delta[b], c.in_b) << c.what;
        EXPECT_EQ(o->total.added_bytes, c.added) << c.what;
        EXPECT_EQ(o->total.removed_bytes, c.removed) << c.what;
        // modified_bytes gives the bytes from modified rows as net minus added plus removed: in
        // the third case 0 - 0 + MAX, the growth of a/big.
        EXPECT_EQ(modified_bytes(o->total, o->net),
                  static_cast<__int128>(c.root) - static_cast<__int128>(c.added) + static_cast<__int128>(c.removed))
            << c.what;
    }
}

// A tree of several hundred thousand nodes, its children scattered in id
// order as a parallel walk leaves them, against rows of every kind in the
// comparison's order: the overlay, which splits such a tree among threads,
// must agree with a plain recount from the paths.
TEST(ChangeOverlay, LargeTreeAgreesWithAPlainRecount) {
    // A fixed seed gives the same tree and rows on each run.
    std::mt19937_64 rng(11);
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    std::vector<NodeId> folders{0};
    std::map<NodeId, int> children;
    while (t.node_count() < 300'000) {
        // Recent folders are filled more, so some branches run deep.
        const std::size_t recent = folders.size() - 1 - rng() % std::min<std::size_t>(folders.size(), 6);
        const NodeId parent = folders[rng() % 3 == 0 ? recent : rng() % folders.size()];
        // Numbered among siblings, so cousins share names.
        const std::string name = (rng() % 10 == 0 ? "d" : "f") + std::to_string(children[parent]++);
        if (name[0] == 'd') folders.push_back(t.push_node(parent, name, 0, 0, 0, NODE_DIR));
        else t.push_node(parent, name, rng() % 5000, 0, 0, 0);
    }
    t.aggregate();
    // A folder picked twice is skipped; one picked under a trashed folder is trashed as well,
    // which the recount's gone flag already covers.
    for (int k = 0; k < 20; ++k) {
        const NodeId f = folders[1 + rng() % (folders.size() - 1)];
        if (!t.is_deleted(f)) t.mark_deleted(f);
    }
    const ChildIndex index = ChildIndex::build(t);

    // Live paths, relative to the root: a node in the trash takes what is below it along.
    std::map<std::string, NodeId> live;
    // Each parent was pushed before its children, so one pass in id order builds every path from
    // its parent's and marks as gone all nodes at or below a trashed one; only the rest enter
    // live.
    std::vector<std::string> path(t.node_count());
    std::vector<bool> gone(t.node_count(), false);
    for (NodeId n = 1; n < t.node_count(); ++n) {
        path[n] = t.parent[n] == 0 ? std::string(t.name(n)) : path[t.parent[n]] + "/" + std::string(t.name(n));
        gone[n] = t.is_deleted(n) || gone[t.parent[n]];
        if (!gone[n]) live.emplace(path[n], n);
    }
    std::vector<DiffRow> rows;
    // At most one row per path: later rows for a key already used are dropped.
    std::map<std::string, bool> keyed;
    const auto add_row = [&](Change change, const std::string& key, std::uint64_t before,
                             std::uint64_t after) {
        if (keyed.emplace(key, true).second) rows.push_back(row(change, key, before, after));
    };
    for (int k = 0; k < 60'000; ++k) {
        const NodeId n = static_cast<NodeId>(1 + rng() % (t.node_count() - 1));
        const std::uint64_t size = rng() % 100'000;
        switch (rng() % 6) {
            case 0: add_row(Change::Added, path[n], 0, size); break;  // a folder's key is skipped: rows are files
            case 1: add_row(Change::Modified, path[n], size, rng() % 100'000); break;
            case 2: add_row(Change::Removed, path[n] + "/gone" + std::to_string(k), size, 0); break;
            case 3:  // below folders that are gone, several levels deep
                add_row(Change::Removed, path[n] + "/v" + std::to_string(k % 50) + "/w/x/y/z" + std::to_string(k), size, 0);
                break;
            case 4: add_row(Change::Removed, path[n], size, 0); break;  // back now, or a folder now
            // Paths under nowhere/ are never in the tree, so these rows add nothing.
            default: add_row(Change::Added, "nowhere/" + std::to_string(k), 0, size); break;
        }
    }
    // Shuffled, so the overlay cannot rely on the rows' order.
    std::shuffle(rows.begin(), rows.end(), rng);

    // The recount: each row at its file, or at the deepest live folder above its key.
    std::vector<std::int64_t> delta(t.node_count(), 0);
    std::vector<NodeChange> change(t.node_count(), NodeChange::None);
    std::map<NodeId, FolderChange> sums;
    // Cuts the last component until a live folder remains, or returns the root when no slash is
    // left: "d3/f7/gone12" with f7 a file tries "d3/f7", skips the file, and returns d3 if live.
    const auto folder_above = [&](std::string key) {
        for (;;) {
            const auto slash = key.rfind('/');
            if (slash == std::string::npos) return NodeId{0};
            key.resize(slash);
            const auto it = live.find(key);
            if (it != live.end() && t.is_dir(it->second)) return it->second;
        }
    };
    // Applies the count and adds the delta at f and every folder above it, stopping past the root,
    // whose parent is NO_NODE; sums gains an entry for each folder reached.
    const auto credit = [&](NodeId f, auto&& apply, std::int64_t d) {
        for (; f != NO_NODE; f = t.parent[f]) {
            apply(sums[f]);
            delta[f] += d;
        }
    };
    for (const DiffRow& r : rows) {
        const auto it = live.find(r.path);
        const auto d = static_cast<std::int64_t>(r.delta);
        if (r.change == Change::Removed) {
            credit(folder_above(r.path), [&](FolderChange& c) { ++c.removed, c.removed_bytes += r.before; }, d);
        } else if (it != live.end() && !t.is_dir(it->second)) {
            const bool added = r.change == Change::Added;
            change[it->second] = added ? NodeChange::Added : NodeChange::Modified;
            delta[it->second] = d;
            const auto count = [&](FolderChange& c) {
                if (added) ++c.added, c.added_bytes += r.after;
                else ++c.modified;
            };
            credit(t.parent[it->second], count, d);
        }
    }

    JobProgress progress;
    const auto o = change_overlay(t, index, rows, progress);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(progress.done.load(), t.node_count());
    ASSERT_EQ(o->delta.size(), t.node_count());
    std::size_t wrong = 0;
    // Only the first five mismatches are reported, so a broken overlay does not flood the log.
    for (NodeId n = 0; n < t.node_count(); ++n)
        if (o->delta[n] != delta[n] || o->change[n] != change[n]) {
            if (++wrong <= 5)
                ADD_FAILURE() << (n == 0 ? "root" : path[n]) << ": " << o->delta[n] << " not " << delta[n];
        }
    EXPECT_EQ(wrong, 0u);
    // The overlay must have an entry for exactly the folders the recount reached, each with the
    // same five counts.
    ASSERT_EQ(o->changed_folders.size(), sums.size());
    for (const auto& [f, want] : sums) {
        const FolderChange* got = o->folder(f);
        ASSERT_NE(got, nullptr) << path[f];
        EXPECT_EQ(std::tie(got->added, got->removed, got->modified, got->added_bytes, got->removed_bytes),
                  std::tie(want.added, want.removed, want.modified, want.added_bytes, want.removed_bytes))
            << (f == 0 ? "root" : path[f]);
    }
}

// With cancel set before the call, the overlay stops with the error "Cancelled" and no result.
TEST(ChangeOverlay, StopsWhenCancelled) {
    const Sample s;
    JobProgress progress;
    progress.cancel = true;
    const auto o = change_overlay(s.tree, s.index, s.rows, progress);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error(), "Cancelled");
}

}  // namespace
