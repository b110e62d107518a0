/*
 * Tests for ChildIndex, which keeps each node's children in one flat `children` array with
 * per-node start positions in `offsets`, built from a FileTree in id order. `sort_all_by_size`
 * then orders every group largest first and records the measure it used in `order`.
 * `sort_children_by_size` re-sorts a single folder by that recorded measure, so totals must be
 * aggregated before either sort.
 */
#include <gtest/gtest.h>

#include <random>

#include "model/child_index.h"

namespace {

TEST(ChildIndex, GroupsChildrenByParentInIdOrder) {
    FileTree t;
    t.push_node(NO_NODE, "/", 0, 0, 0, NODE_DIR);  // 0
    t.push_node(0, "a", 0, 0, 0, NODE_DIR);        // 1
    t.push_node(0, "b", 7, 0, 0, 0);               // 2
    t.push_node(1, "c", 3, 0, 0, 0);               // 3
    t.push_node(0, "d", 9, 0, 0, 0);               // 4
    t.push_node(1, "e", 5, 0, 0, 0);               // 5
    const ChildIndex idx = ChildIndex::build(t);
    // `offsets` has one entry per node plus one end entry. Node 0's children are at positions 0 to
    // 3, which is {1, 2, 4}, and node 1's are at 3 to 5, which is {3, 5}. The leaves 2 to 5 all
    // have empty ranges at 5.
    EXPECT_EQ(idx.offsets, (std::vector<std::uint32_t>{0, 3, 5, 5, 5, 5, 5}));
    EXPECT_EQ(idx.children, (std::vector<NodeId>{1, 2, 4, 3, 5}));
}

TEST(ChildIndex, SortAllPutsEveryGroupLargestFirst) {
    // A random tree: parents always precede children.
    std::mt19937 rng(7);
    FileTree t;
    t.push_node(NO_NODE, "/", 0, 0, 0, NODE_DIR);
    for (NodeId i = 1; i < 2000; ++i) {
        const NodeId p = std::uniform_int_distribution<NodeId>(0, i - 1)(rng);
        // A parent is only marked as a folder once a child is drawn for it, so any earlier file
        // can turn into a folder.
        t.flags[p] |= NODE_DIR;
        t.push_node(p, "n", std::uniform_int_distribution<std::uint64_t>(0, 50)(rng), 0, 0, 0);
    }
    // Aggregating first gives each folder its subtree total in `size`, which the sort and the
    // checks below compare.
    t.aggregate();
    ChildIndex idx = ChildIndex::build(t);
    idx.sort_all_by_size(t);
    std::size_t seen = 0;
    for (NodeId n = 0; n < t.node_count(); ++n) {
        const auto kids = idx.children_of(n);
        seen += kids.size();
        for (std::size_t k = 0; k < kids.size(); ++k) {
            EXPECT_EQ(t.parent[kids[k]], n);
            if (k > 0) {
                EXPECT_GE(t.size[kids[k - 1]], t.size[kids[k]]);
            }
        }
    }
    // Every node except the root appears in exactly one group, so the groups hold node_count - 1
    // ids in total.
    EXPECT_EQ(seen, t.node_count() - 1);
}

// Sorted by space on disk, a sparse file goes last however long it is, and
// re-sorting a folder after a change keeps the index's measure.
TEST(ChildIndex, SortsByTheMeasureItRecords) {
    FileTree t;
    t.push_node(NO_NODE, "/", 0, 0, 0, NODE_DIR);
    t.push_node(0, "sparse.img", 1'000'000, 0, 0, 0);  // 1
    t.push_node(0, "small", 10, 4096, 0, 0);            // 2
    t.push_node(0, "medium", 9000, 12288, 0, 0);        // 3
    t.aggregate();
    ChildIndex idx = ChildIndex::build(t);
    // A freshly built index has no recorded order until a sort sets one.
    EXPECT_FALSE(idx.order);
    idx.sort_all_by_size(t, Measure::Disk);
    EXPECT_EQ(idx.order, Measure::Disk);
    const auto order = [&] { return std::vector<NodeId>(idx.children_of(0).begin(), idx.children_of(0).end()); };
    // By allocated space: medium 12288, then small 4096, then sparse 0.
    EXPECT_EQ(order(), (std::vector<NodeId>{3, 2, 1}));
    t.allocated[2] = 65536;
    // No measure is passed here, so the recorded Disk is used, and small's 65536 now tops medium's
    // 12288.
    idx.sort_children_by_size(0, t);
    EXPECT_EQ(order(), (std::vector<NodeId>{2, 3, 1}));
    idx.sort_all_by_size(t, Measure::Apparent);
    EXPECT_EQ(idx.order, Measure::Apparent);
    // By apparent size: sparse 1,000,000, then medium 9000, then small 10.
    EXPECT_EQ(order(), (std::vector<NodeId>{1, 3, 2}));
}

}  // namespace
