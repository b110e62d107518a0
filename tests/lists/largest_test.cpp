#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lists/list_trees.h"
#include "model/file_lists.h"

namespace {

TEST(Largest, OnlyLiveFilesLargestFirst) {
    // 1 big/ 2 a 3 b(second name) 4 c, 5 old/ (deleted later) 6 d, 7 e (deleted later)
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "big", 0, 0, 0, NODE_DIR);
        t.push_node(1, "a", 300, 0, 0, 0);
        t.push_node(1, "b", 900, 0, 0, NODE_HARDLINK);
        t.push_node(0, "c", 100, 0, 0, 0);
        t.push_node(0, "old", 0, 0, 0, NODE_DIR);
        t.push_node(5, "d", 800, 0, 0, 0);
        t.push_node(0, "e", 500, 0, 0, 0);
    });
    EXPECT_EQ(largest_files(t), (std::vector<NodeId>{6, 7, 2, 4}));  // no folder, no second name
    EXPECT_EQ(largest_files(t, {SortKey::Name, false}), (std::vector<NodeId>{2, 4, 6, 7}));
    EXPECT_EQ(largest_files(t, {}, 2), (std::vector<NodeId>{6, 7}));
    EXPECT_TRUE(largest_files(t, {}, 0).empty());

    t.mark_deleted(5);  // d goes with its folder
    t.mark_deleted(7);
    EXPECT_EQ(largest_files(t), (std::vector<NodeId>{2, 4}));
}

// By space on disk a sparse file is among the smallest however long it is,
// and a short file that fills many blocks among the largest.
TEST(Largest, ByTheMeasureShown) {
    // 1 sparse.img, 2 db/ holding 3 pages.db, 4 note.txt, 5 note-2.txt (a second name)
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "sparse.img", std::uint64_t{10} << 30, 0, 0, 0);
        t.push_node(0, "db", 0, 4096, 0, NODE_DIR);
        t.push_node(2, "pages.db", 9000, 1 << 20, 0, 0);
        t.push_node(0, "note.txt", 100, 4096, 0, 0);
        t.push_node(0, "note-2.txt", 100, 4096, 0, NODE_HARDLINK);
    });
    EXPECT_EQ(largest_files(t, default_sort(Measure::Disk), LARGEST_LIMIT, Measure::Disk),
              (std::vector<NodeId>{3, 4, 1}));
    EXPECT_EQ(largest_files(t, default_sort(Measure::Apparent), LARGEST_LIMIT, Measure::Apparent),
              (std::vector<NodeId>{1, 3, 4}));
    // The two largest on the disk, shown by name.
    EXPECT_EQ(largest_files(t, {SortKey::Name, false}, 2, Measure::Disk), (std::vector<NodeId>{4, 3}));
}

TEST(Largest, ExcludedEntriesAreNeverListed) {
    // The list has room for every file, so a size of 0 alone would not keep
    // an excluded one out: 1 kept.bin, 2 skipped.bin (excluded), 3 cache/
    // (excluded, never read), 4 small.txt.
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "kept.bin", 40, 0, 0, 0);
        t.push_node(0, "skipped.bin", 0, 0, 0, NODE_EXCLUDED);
        t.push_node(0, "cache", 0, 0, 0, NODE_DIR | NODE_EXCLUDED);
        t.push_node(0, "small.txt", 0, 0, 0, 0);
    });
    EXPECT_EQ(largest_files(t), (std::vector<NodeId>{1, 4}));
    EXPECT_EQ(largest_files(t, {SortKey::Name, false}), (std::vector<NodeId>{1, 4}));
}

TEST(Largest, RootAloneIsNeverListed) {
    FileTree t;
    t.push_node(NO_NODE, "/only-a-file", 123, 0, 0, 0);
    EXPECT_TRUE(largest_files(t).empty());
    EXPECT_TRUE(largest_files(FileTree{}).empty());
}

TEST(Largest, TiesAtTheCut) {
    // 900 files larger than 50 and 600 of exactly 50: the 900 come first,
    // then 100 of the 50s; equal sizes keep the smaller ids.
    std::vector<NodeId> big, tied;
    FileTree t = list_tree([&](FileTree& t) {
        for (NodeId n = 1; n <= 1500; ++n) {
            const bool tie = n % 5 < 2;
            (tie ? tied : big).push_back(n);
            t.push_node(0, "f", tie ? 50 : 1000 + n, 0, 0, 0);
        }
    });
    ASSERT_EQ(big.size(), 900u);
    ASSERT_EQ(tied.size(), 600u);
    const std::vector<NodeId> got = largest_files(t);
    ASSERT_EQ(got.size(), LARGEST_LIMIT);
    std::vector<NodeId> expected(big.rbegin(), big.rend());
    expected.insert(expected.end(), tied.begin(), tied.begin() + 100);
    EXPECT_EQ(got, expected);
}

TEST(Largest, AgreesWithSortingEverything) {
    // More than one chunk of ids, few distinct sizes (ties everywhere), some
    // folders, second names and a deleted folder; compared with the plain
    // answer: every live file sorted by size, then id.
    std::mt19937 rng(7);
    FileTree t = list_tree([&](FileTree& t) {
        t.push_node(0, "doomed", 0, 0, 0, NODE_DIR);
        for (std::size_t i = 0; i < 1'200'000; ++i) {
            const std::uint32_t r = rng();
            const NodeId parent = r % 97 == 0 ? 1 : 0;
            const std::uint8_t flags = r % 31 == 0 ? NODE_DIR : r % 37 == 0 ? NODE_HARDLINK : 0;
            t.push_node(parent, "x", (r >> 8) % 300, 0, 0, flags);
        }
    });
    t.mark_deleted(1);
    std::vector<NodeId> live;
    for (NodeId n = 2; n < t.node_count(); ++n)
        if (t.parent[n] != 1 && !(t.flags[n] & (NODE_DIR | NODE_HARDLINK))) live.push_back(n);
    std::sort(live.begin(), live.end(), [&](NodeId a, NodeId b) {
        return t.size[a] != t.size[b] ? t.size[a] > t.size[b] : a < b;
    });
    for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, LARGEST_LIMIT, std::size_t{250'000}}) {
        const std::vector<NodeId> expected(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(limit));
        EXPECT_EQ(largest_files(t, {}, limit), expected) << limit;
    }
}

}  // namespace
