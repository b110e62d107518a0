/*
 * Tests for FileTree, a tree stored as parallel per-node arrays plus one name pool, filled by
 * `push_node` in id order with parents before children. `aggregate` rolls size, allocated, file,
 * folder and newest-modified totals up every subtree, and `aggregate_from` redoes this only for
 * nodes appended since a given id. `mark_deleted` takes a subtree's totals off its ancestors and
 * returns those ancestors so a ChildIndex can re-sort them. Further tests cover path building,
 * name truncation, node and byte limits, trimming spare capacity, and the abort on ids outside the
 * tree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/child_index.h"
#include "model/file_tree.h"

namespace {

// root/
//   a/            (modified 50)
//     x  100 B    (modified 300)
//     y  20 B     (modified 10)
//   b/
//     x' hard-link name of a/x
//   e/
//     empty/
FileTree sample_tree() {
    FileTree t;
    t.push_node(NO_NODE, "/data", 0, 0, 0, NODE_DIR);   // 0
    t.push_node(0, "a", 0, 0, 50, NODE_DIR);            // 1
    t.push_node(0, "b", 0, 0, 0, NODE_DIR);             // 2
    t.push_node(0, "e", 0, 0, 0, NODE_DIR);             // 3
    t.push_node(1, "x", 100, 4096, 300, 0);             // 4
    t.push_node(1, "y", 20, 4096, 10, 0);               // 5
    t.push_node(2, "x2", 100, 4096, 300, NODE_HARDLINK);  // 6
    t.push_node(3, "empty", 0, 0, 0, NODE_DIR);         // 7
    return t;
}

TEST(FileTree, AggregateCountsHardLinkNamesButTheirSpaceOnce) {
    FileTree t = sample_tree();
    t.aggregate();
    // Size 120 is x's 100 plus y's 20; the second name x2 adds nothing, and allocated is 4096
    // counted twice.
    EXPECT_EQ(t.size[0], 120u);
    EXPECT_EQ(t.allocated[0], 8192u);
    EXPECT_EQ(t.files[0], 3u);    // x, y and the second name
    // The folder count covers folders below a node, never the node itself.
    EXPECT_EQ(t.folders[0], 4u);  // a, b, e, empty
    EXPECT_EQ(t.size[2], 0u);     // b holds only the extra name
    EXPECT_EQ(t.files[2], 1u);
    EXPECT_EQ(t.files[4], 1u);
    // A plain file counts itself as one file and no folders.
    EXPECT_EQ(t.folders[4], 0u);
}

TEST(FileTree, FolderHoldingOnlyAnEmptyFolder) {
    FileTree t = sample_tree();
    t.aggregate();
    // e's only child is the empty folder, so e has one folder and no files.
    EXPECT_EQ(t.folders[3], 1u);
    EXPECT_EQ(t.files[3], 0u);
    EXPECT_EQ(t.size[3], 0u);
    EXPECT_EQ(t.folders[7], 0u);
}

TEST(FileTree, ModifiedIsTheNewestInTheSubtree) {
    FileTree t = sample_tree();
    t.aggregate();
    // A folder's modified time is the largest of its own and all of its descendants': here 50
    // against x's 300.
    EXPECT_EQ(t.modified[1], 300u);  // newer than the folder's own 50
    EXPECT_EQ(t.modified[0], 300u);
    // Times before 1970 are stored as 0 and leave a subtree at 0.
    EXPECT_EQ(t.modified[3], 0u);
}

// A tree that grew since it was last rolled up gets the totals a roll-up of
// the whole would give, whatever point it grew from, in one step or two; the
// older nodes it names as changed are exactly those whose totals moved.
TEST(FileTree, AggregateFromWhereTheTreeGrewMatchesAWholeAggregate) {
    // Three nodes are appended to the sample: a late file in a, a folder below e/empty, and a file
    // inside that folder.
    FileTree whole = sample_tree();
    whole.push_node(1, "late", 7, 4096, 900, 0);  // 8: a file in a, listed late
    whole.push_node(7, "deep", 0, 0, 0, NODE_DIR);    // 9: below e/empty
    whole.push_node(9, "z", 3, 4096, 20, 0);          // 10
    FileTree expected = whole;
    expected.aggregate();
    // Copies the first `count` nodes of `whole` in id order, so the ids match `whole`.
    const auto prefix = [&](std::size_t count) {
        FileTree t;
        for (NodeId i = 0; i < count; ++i)
            t.push_node(whole.parent[i], whole.name(i), whole.size[i], whole.allocated[i], whole.modified[i], whole.flags[i]);
        return t;
    };
    // Appends the nodes of `whole` from the tree's current count up to `count`, keeping ids
    // aligned.
    const auto grow = [&](FileTree& t, std::size_t count) {
        for (NodeId i = static_cast<NodeId>(t.node_count()); i < count; ++i)
            t.push_node(whole.parent[i], whole.name(i), whole.size[i], whole.allocated[i], whole.modified[i], whole.flags[i]);
    };
    const std::size_t n = whole.node_count();
    // Every pair with first <= middle <= n is tried, including an empty start (first 0) and growth
    // of nothing (first or middle equal to n).
    for (std::size_t first = 0; first <= n; ++first) {
        for (std::size_t middle = first; middle <= n; ++middle) {
            SCOPED_TRACE("grown from " + std::to_string(first) + " through " + std::to_string(middle));
            FileTree t = prefix(first);
            t.aggregate();
            // A snapshot of the totals before growth, used to decide which old nodes really moved.
            const FileTree before = t;
            grow(t, middle);
            std::vector<NodeId> changed = t.aggregate_from(first);
            grow(t, n);
            for (const NodeId c : t.aggregate_from(middle)) changed.push_back(c);
            // Both incremental roll-ups together must leave all five totals equal to one whole
            // aggregate.
            for (NodeId i = 0; i < n; ++i) {
                ASSERT_EQ(t.size[i], expected.size[i]) << i;
                ASSERT_EQ(t.allocated[i], expected.allocated[i]) << i;
                ASSERT_EQ(t.files[i], expected.files[i]) << i;
                ASSERT_EQ(t.folders[i], expected.folders[i]) << i;
                ASSERT_EQ(t.modified[i], expected.modified[i]) << i;
            }
            // Old nodes are those with ids below `first` whose size, file count, folder count or
            // modified time changed.
            std::set<NodeId> moved;
            for (NodeId i = 0; i < first; ++i)
                if (before.size[i] != t.size[i] || before.files[i] != t.files[i] || before.folders[i] != t.folders[i] ||
                    before.modified[i] != t.modified[i])
                    moved.insert(i);
            // Only old ids can be compared with `before`, so later ids returned by either call are
            // dropped.
            std::set<NodeId> named;
            for (const NodeId c : changed)
                if (c < first) named.insert(c);
            // Both directions are checked: no moved node left out, and no unmoved node named.
            EXPECT_EQ(named, moved);
        }
    }
}

TEST(FileTree, EmptyTreeAndLoneRoot) {
    FileTree empty;
    empty.aggregate();
    ChildIndex idx = ChildIndex::build(empty);
    // An empty tree's index has the single end offset 0 and no children, and sorting it must do
    // nothing.
    EXPECT_EQ(idx.offsets, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(idx.children.empty());
    idx.sort_all_by_size(empty);

    FileTree lone;
    lone.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    lone.aggregate();
    // A root with no children keeps zero totals.
    EXPECT_EQ(lone.size[0], 0u);
    EXPECT_EQ(lone.files[0], 0u);
    EXPECT_EQ(lone.folders[0], 0u);
    EXPECT_EQ(lone.modified[0], 0u);
}

TEST(FileTree, MarkDeletedFolderCorrectsEveryAncestorAndResorts) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);  // 0
    t.push_node(0, "top", 0, 0, 0, NODE_DIR);       // 1
    t.push_node(1, "big", 0, 0, 0, NODE_DIR);       // 2: 3 files, 1 sub-folder
    t.push_node(1, "small", 5, 5, 0, 0);            // 3
    t.push_node(2, "f1", 100, 100, 0, 0);           // 4
    t.push_node(2, "f2", 200, 200, 0, 0);           // 5
    t.push_node(2, "sub", 0, 0, 0, NODE_DIR);       // 6
    t.push_node(6, "f3", 300, 300, 0, 0);           // 7
    t.aggregate();
    ChildIndex idx = ChildIndex::build(t);
    // Before the deletion, big (600 bytes) sorts ahead of small (5).
    idx.sort_all_by_size(t);
    ASSERT_EQ(idx.children_of(1).front(), 2u);

    const auto changed = t.mark_deleted(2);
    // The ancestors come back nearest first: the parent, then the root.
    EXPECT_EQ(changed, (std::vector<NodeId>{1, 0}));
    EXPECT_TRUE(t.is_deleted(2));
    EXPECT_EQ(t.size[2], 0u);
    EXPECT_EQ(t.files[2], 0u);
    for (NodeId p : {0u, 1u}) {
        // Each ancestor loses big's 600 bytes, leaving small's 5, and its file count drops from 4
        // to 1.
        EXPECT_EQ(t.size[p], 5u);
        EXPECT_EQ(t.allocated[p], 5u);
        EXPECT_EQ(t.files[p], 1u);
    }
    EXPECT_EQ(t.folders[1], 0u);  // big and sub are gone
    EXPECT_EQ(t.folders[0], 1u);  // only top remains
    // Re-sorting each returned ancestor moves big, now 0 bytes, behind small.
    for (NodeId p : changed) idx.sort_children_by_size(p, t);
    EXPECT_EQ(idx.children_of(1).back(), 2u);
    EXPECT_EQ(idx.children_of(1).front(), 3u);
}

TEST(FileTree, MarkDeletedHardLinkNameLowersOnlyTheFileCount) {
    FileTree t = sample_tree();
    t.aggregate();
    const auto changed = t.mark_deleted(6);
    EXPECT_EQ(changed, (std::vector<NodeId>{2, 0}));
    // The second name never added space, so size and allocated stay the same; only the file count
    // drops, from 3 to 2.
    EXPECT_EQ(t.size[0], 120u);
    EXPECT_EQ(t.allocated[0], 8192u);
    EXPECT_EQ(t.files[0], 2u);
    EXPECT_EQ(t.files[2], 0u);
    // Folder b itself stays, so the folder count is unchanged.
    EXPECT_EQ(t.folders[0], 4u);
}

TEST(FileTree, PathOf) {
    FileTree t;
    t.push_node(NO_NODE, "/", 0, 0, 0, NODE_DIR);
    t.push_node(0, "usr", 0, 0, 0, NODE_DIR);
    t.push_node(1, "lib", 0, 0, 0, NODE_DIR);
    EXPECT_EQ(t.path_of(0), "/");
    EXPECT_EQ(t.path_of(1), "/usr");
    EXPECT_EQ(t.path_of(2), "/usr/lib");
    // NO_NODE gives an empty path rather than aborting.
    EXPECT_EQ(t.path_of(NO_NODE), "");

    FileTree d;
    d.push_node(NO_NODE, "/data/", 0, 0, 0, NODE_DIR);  // a separator already ends it
    d.push_node(0, "x", 0, 0, 0, 0);
    EXPECT_EQ(d.path_of(1), "/data/x");
    // A backslash is an ordinary name byte here, so it is no separator.
    FileTree b;
    b.push_node(NO_NODE, "/data/odd\\", 0, 0, 0, NODE_DIR);
    b.push_node(0, "x", 0, 0, 0, 0);
    EXPECT_EQ(b.path_of(1), "/data/odd\\/x");
    FileTree rel;
    rel.push_node(NO_NODE, "data", 0, 0, 0, NODE_DIR);
    rel.push_node(0, "x", 0, 0, 0, 0);
    // A relative root is joined with '/' without gaining a leading one.
    EXPECT_EQ(rel.path_of(1), "data/x");
}

TEST(FileTree, NamesAreCutOnACharacterBoundary) {
    // 65,534 ASCII bytes then a 3-byte character: keeping all would pass the
    // limit, keeping 65,535 bytes would split the character.
    const std::string name = std::string(65534, 'a') + "\xE2\x82\xAC" + "tail";
    FileTree t;
    t.push_node(NO_NODE, name, 0, 0, 0, NODE_DIR);
    // Keeping the 3-byte character would give 65,537 bytes, past the 65,535 limit, so the whole
    // character is dropped.
    EXPECT_EQ(t.name_len[0], 65534u);
    EXPECT_EQ(t.name(0), std::string(65534, 'a'));

    // 65,532 + 3 = 65,535 bytes fits exactly, and only the trailing 'z' is cut.
    const std::string fits = std::string(65532, 'a') + "\xE2\x82\xAC" + "z";  // 65,536 bytes
    t.push_node(0, fits, 0, 0, 0, 0);
    EXPECT_EQ(t.name(1), std::string(65532, 'a') + "\xE2\x82\xAC");
    // Bytes that are not UTF-8 at all are kept as they are.
    t.push_node(0, "\xFF\xFE", 0, 0, 0, 0);
    EXPECT_EQ(t.name(2), "\xFF\xFE");
    // Names sit back to back in the pool, so name 2 starts after name 0's 65,534 bytes and name
    // 1's 65,535.
    EXPECT_EQ(t.name_offset[2], 65534u + 65535u);
}

TEST(FileTree, FullTreeRefusesNodesAndStaysConsistent) {
    FileTree t;
    // Limits of 3 nodes and 8 name-pool bytes let each refusal path be reached in a few pushes.
    t.max_nodes = 3;
    t.max_pool_bytes = 8;
    EXPECT_EQ(t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR), 0u);
    // A refused push returns NO_NODE, sets limit_reached, and appends neither a node nor any name
    // bytes.
    EXPECT_EQ(t.push_node(0, "abcdefg", 1, 1, 0, 0), NO_NODE);  // 9 name bytes in all
    EXPECT_TRUE(t.limit_reached);
    EXPECT_EQ(t.node_count(), 1u);
    EXPECT_EQ(t.name_pool(), "/r");
    // 2 + 6 = 8 bytes is exactly the pool limit and is accepted.
    EXPECT_EQ(t.push_node(0, "abcdef", 1, 1, 0, 0), 1u);  // exactly 8
    // An empty name costs no pool bytes, so only the node limit applies, and this third node fills
    // it.
    EXPECT_EQ(t.push_node(0, "", 1, 1, 0, 0), 2u);
    EXPECT_FALSE(t.has_room(1, 0));
    EXPECT_EQ(t.push_node(0, "", 1, 1, 0, 0), NO_NODE);
    // After a refusal, the per-node arrays still hold just the three accepted nodes.
    EXPECT_EQ(t.size.size(), 3u);
    EXPECT_EQ(t.name_len.size(), 3u);
}

TEST(FileTree, TrimLeavesAtMostAPageOfSpareCapacityPerArray) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    for (NodeId i = 1; i < 100001; ++i) t.push_node(0, "name-" + std::to_string(i), i, i, i, 0);
    // The floor memory_bytes can reach is a fixed byte cost per node plus the bytes of the name
    // pool.
    const std::uint64_t exact = 39u * t.node_count() + t.names.size();
    const std::uint64_t before = t.memory_bytes();
    EXPECT_GT(before, exact + 10 * 4096) << "doubling should have left spare room";
    t.trim();
    EXPECT_GE(t.memory_bytes(), exact);
    // After trim, at most ten pages of 4096 bytes above the exact need may remain.
    EXPECT_LE(t.memory_bytes(), exact + 10 * 4096);
    // Trimming moves nothing: every value is still where it was.
    EXPECT_EQ(t.name(100000), "name-100000");
    EXPECT_EQ(t.size[100000], 100000u);
    EXPECT_EQ(t.parent[100000], 0u);
    // A copy of the trimmed tree grows on its own and leaves the original's node count unchanged.
    FileTree copy = t;
    copy.push_node(0, "more", 1, 1, 1, 0);
    EXPECT_EQ(t.node_count(), 100001u);
    EXPECT_EQ(copy.node_count(), 100002u);
    EXPECT_EQ(copy.name(100000), "name-100000");
    EXPECT_EQ(copy.name(100001), "more");
}

TEST(FileTreeDeathTest, NodeOutsideTheTreeStopsTheProcess) {
    FileTree t = sample_tree();
    // The sample has nodes 0 to 7, so ids 99 and 8 make path_of and mark_deleted abort with a
    // message that contains "outside".
    EXPECT_DEATH(t.path_of(99), "outside");
    EXPECT_DEATH(t.mark_deleted(8), "outside");
}

}  // namespace
