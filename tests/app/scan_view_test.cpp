#include <gtest/gtest.h>

#include <functional>

#include "app/scan_view.h"
#include "test_trees.h"

namespace {

std::vector<std::string> row_names(const ScanView& v) {
    std::vector<std::string> names;
    for (const VisibleRow& r : v.folders.rows) names.push_back(std::string(v.tree().name(r.node)) + "@" + std::to_string(r.depth));
    return names;
}

TEST(Rows, FreshViewShowsTheRootExpandedLargestFirst) {
    ScanView v = view_of([](FileTree& t) {
        const NodeId d = t.push_node(0, "dir", 0, 0, 0, NODE_DIR);
        t.push_node(d, "inner", 50, 0, 0, 0);
        t.push_node(0, "small", 10, 0, 0, 0);
        t.push_node(0, "big", 90, 0, 0, 0);
    }, "/r", Measure::Apparent);
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "big@1", "dir@1", "small@1"}));
    EXPECT_DOUBLE_EQ(fraction_of_parent(v.tree(), 0, Measure::Apparent), 1.0);
    EXPECT_DOUBLE_EQ(fraction_of_parent(v.tree(), 1, Measure::Apparent), 50.0 / 150.0);

    v.folders.expanded[1] = 1;
    rebuild_rows(v);
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "big@1", "dir@1", "inner@2", "small@1"}));
}

TEST(Rows, NameSortIsNaturalInBothDirections) {
    ScanView v = view_of([](FileTree& t) {
        t.push_node(0, "B", 5, 0, 0, 0);
        t.push_node(0, "b", 3, 0, 0, 0);
        t.push_node(0, "a10", 1, 0, 0, 0);
        t.push_node(0, "a9", 2, 0, 0, 0);
    });
    v.folders.sort = {SortKey::Name, false};
    rebuild_rows(v);
    // Numbers by value; b and B alike but for case, lower case first
    // whatever their stored order.
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "a9@1", "a10@1", "b@1", "B@1"}));
    v.folders.sort = {SortKey::Name, true};
    rebuild_rows(v);
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "B@1", "b@1", "a10@1", "a9@1"}));
}

// Two levels open below the root, sorted by name: each folder's children
// follow it in name order, whatever their size or id order, and nothing of a
// closed folder shows, not even a folder inside it that was left open.
TEST(Rows, NameSortOrdersEveryOpenLevel) {
    ScanView v = view_of([](FileTree& t) {
        t.push_node(0, "beta.txt", 3, 0, 0, 0);                      // 1
        const NodeId beta = t.push_node(0, "Beta", 0, 0, 0, NODE_DIR);  // 2
        t.push_node(beta, "zulu.txt", 10, 0, 0, 0);
        const NodeId alpha = t.push_node(beta, "Alpha", 0, 0, 0, NODE_DIR);  // 4
        t.push_node(alpha, "m", 5, 0, 0, 0);
        t.push_node(alpha, "K", 7, 0, 0, 0);
        t.push_node(beta, "echo", 40, 0, 0, 0);
        t.push_node(beta, "deleted", 1, 0, 0, 0);                          // 8
        const NodeId gamma = t.push_node(0, "Gamma", 0, 0, 0, NODE_DIR);  // 9
        const NodeId inner = t.push_node(gamma, "inner", 0, 0, 0, NODE_DIR);  // 10
        t.push_node(inner, "hidden", 500, 0, 0, 0);
        t.push_node(0, "alpha.bin", 1, 0, 0, 0);
    });
    v.data->tree.mark_deleted(8);
    for (NodeId folder : {NodeId{2}, NodeId{4}, NodeId{10}}) v.folders.expanded[folder] = 1;

    v.folders.sort = {SortKey::Name, false};
    rebuild_rows(v);
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "alpha.bin@1", "Beta@1", "Alpha@2", "K@3", "m@3",
                                                      "echo@2", "zulu.txt@2", "beta.txt@1", "Gamma@1"}));
    v.folders.sort = {SortKey::Name, true};
    rebuild_rows(v);
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "Gamma@1", "beta.txt@1", "Beta@1", "zulu.txt@2",
                                                      "echo@2", "Alpha@2", "m@3", "K@3", "alpha.bin@1"}));
}

TEST(Rows, SortKeys) {
    ScanView v = view_of([](FileTree& t) {
        const NodeId d = t.push_node(0, "zeta", 0, 0, 0, NODE_DIR);
        t.push_node(d, "x.TXT", 1, 4096, 300, 0);
        t.push_node(d, "y.txt", 2, 4096, 100, 0);
        t.push_node(0, "clip.mp4", 9, 8192, 200, 0);
        t.push_node(0, "Ωmega", 4, 0, 0, 0);
        t.push_node(0, "bad\xFFname.a", 3, 12288, 50, 0);
    });
    auto order = [&](SortState s) {
        std::vector<NodeId> nodes{1, 4, 5, 6};
        sort_nodes(v.tree(), nodes, s);
        return nodes;
    };
    EXPECT_EQ(order({SortKey::Name, false}), (std::vector<NodeId>{6, 4, 1, 5}));       // b, c, z, ω
    EXPECT_EQ(order({SortKey::Extension, false}), (std::vector<NodeId>{1, 5, 6, 4}));  // "", "", a, mp4
    EXPECT_EQ(order({SortKey::Files, true}), (std::vector<NodeId>{1, 6, 5, 4}));       // 2 files, then 0s reversed
    EXPECT_EQ(order({SortKey::Allocated, false}), (std::vector<NodeId>{5, 1, 4, 6}));
    EXPECT_EQ(order({SortKey::Modified, true}), (std::vector<NodeId>{1, 4, 6, 5}));
    EXPECT_EQ(order({SortKey::Count, true}), (std::vector<NodeId>{4, 5, 6, 1}));       // anything else: size

    std::vector<NodeId> located{2, 4, 0};
    sort_nodes(v.tree(), located, {SortKey::Location, false});
    EXPECT_EQ(located, (std::vector<NodeId>{0, 4, 2}));  // "", "/r", "/r/zeta"
    EXPECT_TRUE(starts_ascending(SortKey::Name));
    EXPECT_FALSE(starts_ascending(SortKey::Files));
}

// Switching the measure: the lists still in their default order take the
// new measure's, one the user sorted keeps its order, the rows follow
// whichever way the index is sorted, and shares are of the new measure.
TEST(Measure, SwitchingReordersOnlyWhatWasInTheDefaultOrder) {
    // 1 sparse.img: long, nothing on the disk; 2 notes/ holding 3 a.txt;
    // 4 photo.jpg: short, large on the disk.
    ScanView v = view_of([](FileTree& t) {
        t.push_node(0, "sparse.img", 1'000'000, 0, 0, 0);
        const NodeId notes = t.push_node(0, "notes", 0, 4096, 0, NODE_DIR);
        t.push_node(notes, "a.txt", 300, 4096, 0, 0);
        t.push_node(0, "photo.jpg", 5000, 65536, 0, 0);
    });
    ASSERT_EQ(v.measure, Measure::Disk);
    ASSERT_EQ(v.index().order, Measure::Apparent);  // sorted the other way: rows sort themselves
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "photo.jpg@1", "notes@1", "sparse.img@1"}));
    EXPECT_DOUBLE_EQ(fraction_of_parent(v.tree(), 4, Measure::Disk), 65536.0 / (65536 + 8192));
    EXPECT_DOUBLE_EQ(fraction_of_parent(v.tree(), 1, Measure::Disk), 0.0);
    ASSERT_TRUE(v.types.rows);
    EXPECT_EQ(v.types.rows->front().extension, "jpg");
    EXPECT_EQ(v.treemap.legend.front().extension, "jpg");

    v.lists.sort = {SortKey::Name, false};
    v.lists.largest = std::vector<NodeId>{4, 3, 1};
    set_measure(v, Measure::Apparent);
    EXPECT_EQ(v.folders.sort, default_sort(Measure::Apparent));
    EXPECT_EQ(v.types.sort, default_sort(Measure::Apparent));
    EXPECT_EQ(v.lists.sort, (SortState{SortKey::Name, false}));
    EXPECT_FALSE(v.lists.largest) << "collected again by the new measure";
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "sparse.img@1", "photo.jpg@1", "notes@1"}));
    EXPECT_EQ(v.types.rows->front().extension, "img");
    EXPECT_EQ(v.treemap.legend.front().extension, "img");

    // Sorted by Allocated by hand, the tree stays so when the measure changes back.
    v.folders.sort = {SortKey::Allocated, false};
    rebuild_rows(v);
    set_measure(v, Measure::Disk);
    EXPECT_EQ(v.folders.sort, (SortState{SortKey::Allocated, false}));
    EXPECT_EQ(row_names(v), (std::vector<std::string>{"/r@0", "sparse.img@1", "notes@1", "photo.jpg@1"}));
}

TEST(Rows, DeletedChildVanishesAndRevealFindsDeepNodes) {
    ScanView v = view_of([](FileTree& t) {
        NodeId p = 0;
        for (const char* name : {"a", "b", "c"}) p = t.push_node(p, name, 0, 0, 0, NODE_DIR);
        t.push_node(p, "deep.bin", 7, 0, 0, 0);
        const NodeId lone = t.push_node(0, "lonely", 0, 0, 0, NODE_DIR);
        t.push_node(lone, "only", 3, 0, 0, 0);
    });
    const NodeId deep = 4, lone = 5, only = 6;
    auto row = reveal_node(v, deep);
    ASSERT_TRUE(row);
    EXPECT_EQ(v.folders.rows[*row].node, deep);
    EXPECT_EQ(v.folders.rows[*row].depth, 4);
    EXPECT_EQ(v.folders.expanded[deep], 0);
    EXPECT_EQ(v.folders.expanded[3], 1);

    v.folders.expanded[lone] = 1;
    v.data->tree.mark_deleted(only);
    rebuild_rows(v);
    for (const VisibleRow& r : v.folders.rows) EXPECT_NE(r.node, only);
    EXPECT_FALSE(reveal_node(v, only));
    // Emptied, the folder has nothing to open (no arrow); its neighbours still do.
    EXPECT_FALSE(has_live_children(v.tree(), lone));
    EXPECT_TRUE(has_live_children(v.tree(), 3));
    EXPECT_TRUE(has_live_children(v.tree(), 0));
    // A folder that only ever held an empty folder still opens to show it.
    ScanView nested = view_of([](FileTree& t) { t.push_node(t.push_node(0, "outer", 0, 0, 0, NODE_DIR), "inner", 0, 0, 0, NODE_DIR); });
    EXPECT_TRUE(has_live_children(nested.tree(), 1));
    EXPECT_FALSE(has_live_children(nested.tree(), 2));
}

}  // namespace

namespace {

// Trees of one folder read at two moments by a reader that numbers its nodes
// afresh each time (the MFT's): the same items under other ids, and more.
// What the user did in the first view is found again by path in the second;
// what the second no longer has is let go.
TEST(CarryOver, FindsTheSameItemsByPathWhenIdsDiffer) {
    ScanView before = view_of([](FileTree& t) {
        const NodeId docs = t.push_node(0, "docs", 0, 0, 0, NODE_DIR);      // 1
        const NodeId deep = t.push_node(docs, "deep", 0, 0, 0, NODE_DIR);   // 2
        t.push_node(deep, "a.txt", 40, 0, 0, 0);                           // 3
        t.push_node(0, "gone", 0, 0, 0, NODE_DIR);                          // 4
    });
    ScanView after = view_of([](FileTree& t) {
        t.push_node(0, "new.bin", 900, 0, 0, 0);                            // 1
        const NodeId docs = t.push_node(0, "docs", 0, 0, 0, NODE_DIR);      // 2
        t.push_node(docs, "b.txt", 5, 0, 0, 0);                             // 3
        const NodeId deep = t.push_node(docs, "deep", 0, 0, 0, NODE_DIR);   // 4
        t.push_node(deep, "a.txt", 40, 0, 0, 0);                           // 5
    });
    before.folders.expanded[1] = before.folders.expanded[2] = before.folders.expanded[4] = 1;
    before.selected = 3;
    before.treemap.root = 2;
    before.highlight_ext = "txt";
    before.folders.sort = {SortKey::Name, false};
    carry_over(before, after, false);
    EXPECT_EQ(after.selected, 5u);
    EXPECT_EQ(after.treemap.root, 4u);
    EXPECT_EQ(after.highlight_ext, "txt");
    EXPECT_EQ(after.folders.sort, (SortState{SortKey::Name, false}));
    EXPECT_EQ(row_names(after),
              (std::vector<std::string>{"/r@0", "docs@1", "b.txt@2", "deep@2", "a.txt@3", "new.bin@1"}));

    // Gone: the selection goes, the zoom goes back to the root.
    before.selected = 4;
    before.treemap.root = 4;
    ScanView later = view_of([](FileTree& t) { t.push_node(0, "docs", 0, 0, 0, NODE_DIR); });
    carry_over(before, later, false);
    EXPECT_FALSE(later.selected);
    EXPECT_EQ(later.treemap.root, 0u);
}

}  // namespace
