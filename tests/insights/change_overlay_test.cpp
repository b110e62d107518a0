#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "insights/change_overlay.h"

namespace {

DiffRow row(const std::string& change, const std::string& path, std::uint64_t before, std::uint64_t after) {
    return {static_cast<__int128>(after) - static_cast<__int128>(before), path, change, before, after};
}

// The scan after the changes: a/b/c/grown.bin grew, new.txt is new, old/ is
// gone with its files, f was a folder and is a file now, g the reverse, and
// trashed/ was moved to the trash in the window.
struct Sample {
    FileTree tree;
    ChildIndex index;
    std::vector<DiffRow> rows;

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
        tree.mark_deleted(trashed);
        index = ChildIndex::build(tree);
        // In the comparison's order (largest change first), not by path.
        rows = {row("modified", "a/b/c/grown.bin", 100, 150), row("removed", "old/x", 30, 0),
                row("removed", "old/sub/y", 20, 0),          row("added", "new.txt", 0, 40),
                row("removed", "f/inner", 11, 0),            row("removed", "g", 9, 0),
                row("added", "ghost.txt", 0, 8),             row("removed", "a/b/lost/deep.txt", 7, 0),
                row("removed", "trashed/w", 6, 0),           row("removed", "a/b/gone.txt", 5, 0),
                row("added", "g/h", 0, 4),                   row("added", "f", 0, 3),
                row("modified", "trashed/z", 1, 2)};
    }

    NodeId at(const std::string& path) const {
        const auto n = find_relative(tree, index, path);
        EXPECT_TRUE(n) << path;
        return n.value_or(0);
    }
};

ChangeOverlay overlay_of(const Sample& s) {
    JobProgress progress;
    auto overlay = change_overlay(s.tree, s.index, s.rows, progress);
    EXPECT_TRUE(overlay) << overlay.error();
    return overlay ? std::move(*overlay) : ChangeOverlay{};
}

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
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(o.changed_folders, ids);
    EXPECT_EQ(o.folder_changes.size(), ids.size());
    EXPECT_EQ(o.folder(s.at("quiet")), nullptr);
    EXPECT_EQ(o.folder(s.at("new.txt")), nullptr);
    EXPECT_EQ(o.net, 9);
    EXPECT_EQ(o.total.added, 3u);
    EXPECT_EQ(o.total.removed, 7u);
    EXPECT_EQ(o.total.removed_bytes, 88u);
    EXPECT_GE(o.memory_bytes(), s.tree.node_count() * 9);
}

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

TEST(ChangeOverlay, ShrinkingCountsAsNegativeAndNothingChangedIsEmpty) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    const NodeId d = t.push_node(0, "d", 0, 0, 0, NODE_DIR);
    t.push_node(d, "log", 10, 0, 0, 0);
    t.aggregate();
    const ChildIndex index = ChildIndex::build(t);
    JobProgress progress;
    auto shrunk = change_overlay(t, index, {row("modified", "d/log", 500, 10)}, progress);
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

TEST(ChangeOverlay, StopsWhenCancelled) {
    const Sample s;
    JobProgress progress;
    progress.cancel = true;
    const auto o = change_overlay(s.tree, s.index, s.rows, progress);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error(), "Cancelled");
}

}  // namespace
