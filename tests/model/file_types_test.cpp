#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/file_types.h"
#include "model/tree_walk.h"

namespace {

struct Built {
    FileTree tree;
    ChildIndex index;
};

Built finish(FileTree tree) {
    tree.aggregate();
    Built b{std::move(tree), {}};
    b.index = ChildIndex::build(b.tree);
    b.index.sort_all_by_size(b.tree);
    return b;
}

// The folder "photos" (node 2) as the subtree to total, with a root-level
// file pushed between its children, so an id-order pass has to tell the
// subtree from its neighbours, then `bulk_files` more files in a later
// folder. Many of them make "photos" a small part of the ids from its own on.
//
// /r                    0
//   before.txt  1000    1   outside, id below the subtree's
//   photos/             2
//     a.JPG      100    3
//     b.jpg       50    4
//   sibling.jpg 7000    5   outside, id inside the subtree's range
//     Notes.TXT   30    6
//     sub/              7
//       c.png    400    8
//       d.jpg     25    9
//       e.jpg     60   10   a further hard-link name: left out
//     gone/            11   deleted with everything below it
//       f.png   9999   12
//       g.mp4   5000   13
//     old.txt    800   14   deleted
//     README       5   15
//   bulk/              16
//     0.dat …    1     17…
constexpr NodeId PHOTOS = 2;

Built photos_tree(int bulk_files) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    t.push_node(0, "before.txt", 1000, 0, 0, 0);
    const NodeId photos = t.push_node(0, "photos", 0, 0, 0, NODE_DIR);
    t.push_node(photos, "a.JPG", 100, 0, 0, 0);
    t.push_node(photos, "b.jpg", 50, 0, 0, 0);
    t.push_node(0, "sibling.jpg", 7000, 0, 0, 0);
    t.push_node(photos, "Notes.TXT", 30, 0, 0, 0);
    const NodeId sub = t.push_node(photos, "sub", 0, 0, 0, NODE_DIR);
    t.push_node(sub, "c.png", 400, 0, 0, 0);
    t.push_node(sub, "d.jpg", 25, 0, 0, 0);
    t.push_node(sub, "e.jpg", 60, 0, 0, NODE_HARDLINK);
    const NodeId gone = t.push_node(photos, "gone", 0, 0, 0, NODE_DIR);
    t.push_node(gone, "f.png", 9999, 0, 0, 0);
    t.push_node(gone, "g.mp4", 5000, 0, 0, 0);
    const NodeId old = t.push_node(photos, "old.txt", 800, 0, 0, 0);
    t.push_node(photos, "README", 5, 0, 0, 0);
    const NodeId bulk = t.push_node(0, "bulk", 0, 0, 0, NODE_DIR);
    for (int i = 0; i < bulk_files; ++i) t.push_node(bulk, std::to_string(i) + ".dat", 1, 0, 0, 0);
    EXPECT_EQ(photos, PHOTOS);
    Built b = finish(std::move(t));
    b.tree.mark_deleted(gone);
    b.tree.mark_deleted(old);
    for (NodeId p : {sub, photos, NodeId{0}}) b.index.sort_children_by_size(p, b.tree);
    return b;
}

using Totals = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

Totals totals(const std::vector<ExtStat>& stats) {
    Totals out;
    for (const ExtStat& s : stats) out.emplace_back(s.extension, s.bytes, s.files);
    return out;
}

// A subtree that is most of the tree from its id on is counted in one pass in
// id order; a small one by walking down from it. Both must give the same
// totals of exactly the live files below it.
TEST(FileTypes, SubtreeTotalsAreTheSameWhicheverWayTheTreeIsRead) {
    const Totals expected = {{"png", 400, 1}, {"jpg", 175, 3}, {"txt", 30, 1}, {"", 5, 1}};
    for (int bulk : {0, 1000}) {
        const Built b = photos_tree(bulk);
        EXPECT_EQ(totals(extension_stats(b.tree, b.index, PHOTOS)), expected) << bulk << " files after it";
    }
}

TEST(FileTypes, WholeTreeAndSingleFile) {
    const Built b = photos_tree(3);
    EXPECT_EQ(totals(extension_stats(b.tree, b.index, 0)),
              (Totals{{"jpg", 7175, 4}, {"txt", 1030, 2}, {"png", 400, 1}, {"", 5, 1}, {"dat", 3, 3}}));
    EXPECT_EQ(totals(extension_stats(b.tree, b.index, 8)), (Totals{{"png", 400, 1}}));
    EXPECT_TRUE(extension_stats(b.tree, b.index, 10).empty());  // a hard-link name on its own
    EXPECT_TRUE(extension_stats(b.tree, b.index, 11).empty());  // a deleted folder
}

// /r                 0
//   a/               1
//     a1             2
//   b/               3   deleted
//     b1/            4
//       b11          5
//   c                6
//     a2             7   in a/, pushed late
//     b2             8   in b/, pushed late
FileTree walk_tree() {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    t.push_node(0, "a", 0, 0, 0, NODE_DIR);
    t.push_node(1, "a1", 1, 0, 0, 0);
    t.push_node(0, "b", 0, 0, 0, NODE_DIR);
    t.push_node(3, "b1", 0, 0, 0, NODE_DIR);
    t.push_node(4, "b11", 2, 0, 0, 0);
    t.push_node(0, "c", 3, 0, 0, 0);
    t.push_node(1, "a2", 4, 0, 0, 0);
    t.push_node(3, "b2", 5, 0, 0, 0);
    t.aggregate();
    t.mark_deleted(3);
    return t;
}

TEST(TreeWalk, LiveNodesInIdOrder) {
    const FileTree t = walk_tree();
    const struct {
        NodeId root;
        std::vector<NodeId> visited;
    } cases[] = {
        {0, {0, 1, 2, 6, 7}},  // b and all below it are gone
        {1, {1, 2, 7}},        // nothing outside a/, though c lies between its children
        {3, {}},
        {6, {6}},
        {9, {}},  // past the end
    };
    for (const auto& c : cases) {
        std::vector<NodeId> seen;
        for_each_live_node(t, c.root, [&](NodeId n) { seen.push_back(n); });
        EXPECT_EQ(seen, c.visited) << "from " << c.root;
    }
}

// usr/ holds bin/ (with ls) and lib; etc/ holds hosts; sizes make the index
// order usr, etc and bin, lib.
Built path_tree(const char* root_name) {
    FileTree t;
    t.push_node(NO_NODE, root_name, 0, 0, 0, NODE_DIR);  // 0
    const NodeId etc = t.push_node(0, "etc", 0, 0, 0, NODE_DIR);
    t.push_node(etc, "hosts", 10, 0, 0, 0);
    const NodeId usr = t.push_node(0, "usr", 0, 0, 0, NODE_DIR);
    t.push_node(usr, "lib", 30, 0, 0, 0);
    const NodeId bin = t.push_node(usr, "bin", 0, 0, 0, NODE_DIR);
    t.push_node(bin, "ls", 40, 0, 0, 0);
    return finish(std::move(t));
}

std::vector<std::string> walk_paths(const Built& b, NodeId root, std::string root_path) {
    std::vector<std::string> out;
    walk_live(b.tree, root, std::move(root_path), IndexOrder{b.index}, PlainName{},
              [&](NodeId n, std::uint32_t depth, std::string_view path) {
                  out.push_back(std::to_string(depth) + " " + std::string(path));
                  return b.tree.is_dir(n);
              });
    return out;
}

TEST(TreeWalk, PathsFromAnyKindOfRoot) {
    const struct {
        const char* root_path;
        std::vector<std::string> visited;
    } cases[] = {
        {"/", {"0 /", "1 /usr", "2 /usr/bin", "3 /usr/bin/ls", "2 /usr/lib", "1 /etc", "2 /etc/hosts"}},
        {"", {"0 ", "1 usr", "2 usr/bin", "3 usr/bin/ls", "2 usr/lib", "1 etc", "2 etc/hosts"}},
        {"/mnt/x", {"0 /mnt/x", "1 /mnt/x/usr", "2 /mnt/x/usr/bin", "3 /mnt/x/usr/bin/ls", "2 /mnt/x/usr/lib",
                    "1 /mnt/x/etc", "2 /mnt/x/etc/hosts"}},
        {"/mnt/x/", {"0 /mnt/x/", "1 /mnt/x/usr", "2 /mnt/x/usr/bin", "3 /mnt/x/usr/bin/ls", "2 /mnt/x/usr/lib",
                     "1 /mnt/x/etc", "2 /mnt/x/etc/hosts"}},
    };
    for (const auto& c : cases) EXPECT_EQ(walk_paths(path_tree(c.root_path), 0, c.root_path), c.visited) << c.root_path;

    // From a folder inside: depths count from it, its path is the one given.
    const Built b = path_tree("/");
    EXPECT_EQ(walk_paths(b, 3, "/usr"), (std::vector<std::string>{"0 /usr", "1 /usr/bin", "2 /usr/bin/ls", "1 /usr/lib"}));
}

TEST(TreeWalk, ChildrenInTheCallersOrderAndOnlyWhereTheVisitorGoes) {
    const Built b = path_tree("/");
    // Names in reverse byte order, from the walk's scratch.
    const auto reverse_names = [&](NodeId n, std::vector<NodeId>& scratch) -> std::span<const NodeId> {
        for (NodeId c : b.index.children_of(n)) scratch.push_back(c);
        std::sort(scratch.begin(), scratch.end(),
                  [&](NodeId x, NodeId y) { return b.tree.name(x) > b.tree.name(y); });
        return scratch;
    };
    const auto run = [&](auto&& descend) {
        std::vector<std::string> out;
        walk_live(b.tree, 0, "", reverse_names, PlainName{}, [&](NodeId n, std::uint32_t, std::string_view path) {
            out.emplace_back(path);
            return descend(n);
        });
        return out;
    };
    EXPECT_EQ(run([&](NodeId n) { return b.tree.is_dir(n); }),
              (std::vector<std::string>{"", "usr", "usr/lib", "usr/bin", "usr/bin/ls", "etc", "etc/hosts"}));
    // Not into usr/: its siblings still come.
    EXPECT_EQ(run([&](NodeId n) { return b.tree.is_dir(n) && b.tree.name(n) != "usr"; }),
              (std::vector<std::string>{"", "usr", "etc", "etc/hosts"}));
    EXPECT_EQ(run([](NodeId) { return false; }), (std::vector<std::string>{""}));
}

TEST(TreeWalk, DeletedSubtreesAreSkipped) {
    Built b{walk_tree(), {}};
    b.index = ChildIndex::build(b.tree);  // id order within each folder
    std::vector<std::string> seen;
    walk_live(b.tree, 0, "/r", IndexOrder{b.index}, PlainName{}, [&](NodeId, std::uint32_t depth, std::string_view path) {
        seen.push_back(std::to_string(depth) + " " + std::string(path));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0 /r", "1 /r/a", "2 /r/a/a1", "2 /r/a/a2", "1 /r/c"}));

    seen.clear();
    walk_live(b.tree, 3, "/r/b", IndexOrder{b.index}, PlainName{}, [&](NodeId n, std::uint32_t, std::string_view) {
        seen.push_back(std::to_string(n));
        return true;
    });
    EXPECT_TRUE(seen.empty());
}

// Deeper than any starting capacity of the walk's stack, with every level's
// children in its own scratch: paths and depths stay right as it grows.
TEST(TreeWalk, DeepChainWithSortedChildren) {
    FileTree t;
    t.push_node(NO_NODE, "", 0, 0, 0, NODE_DIR);
    NodeId p = 0;
    constexpr int DEPTH = 300;
    for (int i = 1; i <= DEPTH; ++i) {
        t.push_node(p, "f" + std::to_string(i), 1, 0, 0, 0);
        p = t.push_node(p, "d", 0, 0, 0, NODE_DIR);
    }
    const Built b = finish(std::move(t));
    const auto by_name = [&](NodeId n, std::vector<NodeId>& scratch) -> std::span<const NodeId> {
        for (NodeId c : b.index.children_of(n)) scratch.push_back(c);
        std::sort(scratch.begin(), scratch.end(), [&](NodeId x, NodeId y) { return b.tree.name(x) < b.tree.name(y); });
        return scratch;
    };
    std::size_t visits = 0;
    std::string expected_dir;
    walk_live(b.tree, 0, "", by_name, PlainName{}, [&](NodeId n, std::uint32_t depth, std::string_view path) {
        ++visits;
        if (b.tree.is_dir(n)) {
            // "d" sorts before "f<depth>": the whole chain of folders comes first.
            EXPECT_EQ(path, expected_dir);
            EXPECT_EQ(depth, visits - 1);
            if (!expected_dir.empty()) expected_dir += '/';
            expected_dir += 'd';
        } else {
            const std::size_t level = depth;  // f<level> sits in the folder at depth level - 1
            std::string dir;
            for (std::size_t i = 1; i < level; ++i) dir += i == 1 ? "d" : "/d";
            EXPECT_EQ(path, (dir.empty() ? "" : dir + "/") + "f" + std::to_string(level));
        }
        return true;
    });
    EXPECT_EQ(visits, b.tree.node_count());
}

}  // namespace
