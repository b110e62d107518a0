#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lists/list_trees.h"
#include "model/file_lists.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::uint64_t>>;  // extension, files

Rows files_of(const std::vector<ExtStat>& rows) {
    Rows out;
    for (const ExtStat& r : rows) out.emplace_back(r.extension, r.files);
    return out;
}

std::vector<std::string> extensions_of(const std::vector<ExtStat>& rows) {
    std::vector<std::string> out;
    for (const ExtStat& r : rows) out.push_back(r.extension);
    return out;
}

TEST(TypeTable, RowsOfTheWholeScan) {
    // 1 a.JPG, 2 b.jpg, 3 README, 4 photos.raw/ holding 5 c.png, 6 c2.png (a
    // second name), 7 old/ holding 8 x.iso, 9 y.txt
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "a.JPG", 100, 0, 0, 0);
        t.push_node(0, "b.jpg", 200, 0, 0, 0);
        t.push_node(0, "README", 50, 0, 0, 0);
        t.push_node(0, "photos.raw", 0, 0, 0, NODE_DIR);
        t.push_node(4, "c.png", 30, 0, 0, 0);
        t.push_node(4, "c2.png", 30, 0, 0, NODE_HARDLINK);
        t.push_node(0, "old", 0, 0, 0, NODE_DIR);
        t.push_node(7, "x.iso", 5000, 0, 0, 0);
        t.push_node(0, "y.txt", 50, 0, 0, 0);
    });
    const std::vector<ExtStat> rows = ext_table_rows(t);
    EXPECT_EQ(files_of(rows), (Rows{{"iso", 1}, {"jpg", 2}, {"", 1}, {"txt", 1}, {"png", 1}}));
    EXPECT_EQ(rows[1].bytes, 300u);
    EXPECT_EQ(rows[4].bytes, 30u);  // the second name adds nothing

    t.mark_deleted(7);  // the only .iso leaves with its folder
    EXPECT_EQ(files_of(ext_table_rows(t)), (Rows{{"jpg", 2}, {"", 1}, {"txt", 1}, {"png", 1}}));
}

TEST(TypeTable, ExcludedFilesCountTowardNoType) {
    // 1 a.log, 2 b.log (excluded), 3 c.tmp (excluded: its type has no other
    // file), 4 sub/ holding 5 d.log (excluded) and 6 e.log; then enough
    // files that sub/ is a small part of the tree, so its totals come from
    // the walk through the index rather than the pass in id order.
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "a.log", 10, 0, 0, 0);
        t.push_node(0, "b.log", 0, 0, 0, NODE_EXCLUDED);
        t.push_node(0, "c.tmp", 0, 0, 0, NODE_EXCLUDED);
        t.push_node(0, "sub", 0, 0, 0, NODE_DIR);
        t.push_node(4, "d.log", 0, 0, 0, NODE_EXCLUDED);
        t.push_node(4, "e.log", 5, 0, 0, 0);
        for (int i = 0; i < 100; ++i) t.push_node(0, "f.dat", 1, 0, 0, 0);
    });
    EXPECT_EQ(files_of(ext_table_rows(t)), (Rows{{"dat", 100}, {"log", 2}}));
    const ChildIndex index = sorted_index(t);
    EXPECT_EQ(files_of(extension_stats(t, index, 0)), (Rows{{"dat", 100}, {"log", 2}}));
    EXPECT_EQ(files_of(extension_stats(t, index, 4)), (Rows{{"log", 1}}));
    EXPECT_EQ(files_of(extension_stats_by_ids(t, 4)), (Rows{{"log", 1}}));
    // Asked about the excluded file itself.
    EXPECT_TRUE(extension_stats_by_ids(t, 2).empty());
}

TEST(TypeTable, SortableColumns) {
    // bytes: mp4 900, jpg 300, "" 300, txt 10; files: mp4 1, jpg 3, "" 2, txt 3
    const std::vector<ExtStat> stats{{"mp4", 900, 1}, {"jpg", 300, 3}, {"", 300, 2}, {"txt", 10, 3}};
    const auto order = [&](SortState s) {
        std::vector<ExtStat> rows = stats;
        sort_ext_rows(rows, s);
        return extensions_of(rows);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(order({SortKey::Extension, false}), (V{"", "jpg", "mp4", "txt"}));  // "(none)" first
    EXPECT_EQ(order({SortKey::Name, true}), (V{"txt", "mp4", "jpg", ""}));
    EXPECT_EQ(order({SortKey::Files, true}), (V{"txt", "jpg", "", "mp4"}));  // ties reversed
    EXPECT_EQ(order({SortKey::Count, false}), (V{"mp4", "", "jpg", "txt"}));
    EXPECT_EQ(order({SortKey::Size, false}), (V{"txt", "jpg", "", "mp4"}));
    EXPECT_EQ(order({SortKey::Size, true}), (V{"mp4", "", "jpg", "txt"}));   // an explicit re-sort reverses ties
    EXPECT_EQ(order({SortKey::Modified, true}), order({SortKey::Size, true}));  // other keys: bytes

    // The table's own default keeps the totals' order, also from totals made
    // beforehand; any other state sorts.
    EXPECT_EQ(extensions_of(ext_table_rows(stats)), (V{"mp4", "jpg", "", "txt"}));
    EXPECT_EQ(extensions_of(ext_table_rows(stats, {SortKey::Extension, false})), (V{"", "jpg", "mp4", "txt"}));
}

// Both measures are counted at once: the table's default order by either,
// a re-sort by Allocated, and a subtraction that takes off both.
TEST(TypeTable, BothMeasuresInOnePass) {
    // 1 disk.img: sparse; 2 a.log, 3 b.log: small but each fills blocks; 4 c.iso
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "disk.img", 1'000'000, 0, 0, 0);
        t.push_node(0, "a.log", 10, 8192, 0, 0);
        t.push_node(0, "b.log", 20, 8192, 0, 0);
        t.push_node(0, "c.iso", 5000, 12288, 0, 0);
    });
    const std::vector<ExtStat> stats = extension_stats_by_ids(t, 0);
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(extensions_of(stats), (std::vector<std::string>{"img", "iso", "log"}));  // apparent
    EXPECT_EQ(stats[2].bytes, 30u);
    EXPECT_EQ(stats[2].allocated, 16384u);
    EXPECT_EQ(stats[0].allocated, 0u);
    using V = std::vector<std::string>;
    EXPECT_EQ(extensions_of(ext_table_rows(stats, default_sort(Measure::Disk))), (V{"log", "iso", "img"}));
    EXPECT_EQ(extensions_of(ext_table_rows(stats, default_sort(Measure::Apparent))), (V{"img", "iso", "log"}));
    std::vector<ExtStat> rows = stats;
    sort_ext_rows(rows, {SortKey::Allocated, false});
    EXPECT_EQ(extensions_of(rows), (V{"img", "iso", "log"}));
    // One log goes: both of its totals drop, and the order by disk follows.
    std::vector<ExtStat> less = stats;
    subtract_types(less, {ExtStat{"log", 10, 1, 8192}}, Measure::Disk);
    EXPECT_EQ(extensions_of(less), (V{"iso", "log", "img"}));
    EXPECT_EQ(less[1].bytes, 20u);
    EXPECT_EQ(less[1].allocated, 8192u);
    EXPECT_EQ(less[1].files, 1u);
    // It comes back (a folder read again): both totals are whole again.
    add_types(less, {ExtStat{"log", 10, 1, 8192}, ExtStat{"txt", 3, 1, 4096}}, Measure::Disk);
    EXPECT_EQ(extensions_of(less), (V{"log", "iso", "txt", "img"}));
    EXPECT_EQ(less[0].bytes, 30u);
    EXPECT_EQ(less[0].allocated, 16384u);
    EXPECT_EQ(less[0].files, 2u);
    EXPECT_EQ(less[2].allocated, 4096u);
}

TEST(TypeTable, SameTotalsAsTheTypeRule) {
    // Several chunks of ids, names that stress the type rule (case, digits
    // only, dot files, a trailing dot, long and non-ASCII extensions), second
    // names, folders with extensions and a deleted folder: the rows must be
    // extension_stats of the root, row for row and in the same order.
    const char* const names[] = {"a.JPG", "b.jpg", "README", ".profile", "name.", "disk.001", "x.7z",
                                 "archive.tar.GZ", "f.abcdefg", "f.abcdefgh", "f.abcdefgi", "f.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                                 "photo.JPEG", "\u0444\u043e\u0442\u043e.\u0444\u043e\u0442\u043e", "t.Mp4",
                                 "u.mP4", "weird.\xFF", "a.b.c"};
    std::uint32_t r = 1;
    FileTree t = list_tree([&](FileTree& t) {
        t.push_node(0, "doomed.dir", 0, 0, 0, NODE_DIR);
        t.push_node(0, "early.yyy", 0, 0, 0, 0);  // two types with equal totals (0 bytes) seen
        for (std::size_t i = 0; i < 700'000; ++i) {
            r = r * 1103515245u + 12345u;
            const NodeId parent = (r >> 7) % 50 == 0 ? 1 : 0;
            const std::uint8_t flags = (r >> 9) % 40 == 0 ? NODE_DIR : (r >> 9) % 40 == 1 ? NODE_HARDLINK : 0;
            t.push_node(parent, names[(r >> 16) % std::size(names)], (r >> 12) % 1000, 0, 0, flags);
        }
        t.push_node(0, "late.zzz", 0, 0, 0, 0);  // far apart keep the order they were seen in
    });
    t.mark_deleted(1);
    const ChildIndex index = sorted_index(t);
    const std::vector<ExtStat> expected = extension_stats(t, index, 0);
    const std::vector<ExtStat> got = ext_table_rows(t);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].extension, expected[i].extension) << i;
        EXPECT_EQ(got[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(got[i].files, expected[i].files) << i;
    }
}

TEST(TypeTable, EmptyScanAndScanOfOneFile) {
    FileTree t = list_tree([](FileTree&) {});
    EXPECT_TRUE(ext_table_rows(t).empty());
    FileTree one;
    one.push_node(NO_NODE, "/data/disk.ISO", 700, 0, 0, 0);
    const std::vector<ExtStat> rows = ext_table_rows(one);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].extension, "iso");
    EXPECT_EQ(rows[0].bytes, 700u);
    EXPECT_EQ(rows[0].files, 1u);
}

}  // namespace
