/*
 * Tests the treemap module on small hand-built file trees. Each tree is aggregated and indexed the
 * way a finished scan would be, then laid out with a 16-pixel header and a 70 x 30 minimum label.
 * The tests check the parallel paint and hit lists and the labels, covering geometry, the measure
 * used for areas, colours and highlighting. Extension parsing, per-extension totals and the
 * colours for size changes are tested on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "treemap/treemap_layout.h"

namespace {

// Keeps the tree and its child index together, because every layout and stats call needs both and
// reads sizes from the same tree the index was built from.
struct Built {
    FileTree tree;
    ChildIndex index;
};

// Aggregates and indexes a hand-made tree the way a finished scan is.
Built finish(FileTree t) {
    // Aggregation has to come first: it fills in folder sizes, and sort_all_by_size orders
    // children by those sizes.
    t.aggregate();
    ChildIndex index = ChildIndex::build(t);
    index.sort_all_by_size(t);
    return {std::move(t), std::move(index)};
}

// Every test using this helper gets header height 16 and minimum label 70 x 30. No highlight means
// files keep their type colours, and an empty string highlights files that have no extension.
TreemapLayout lay(const Built& b, NodeId root, Rect r, std::optional<std::string> highlight = std::nullopt) {
    return layout_treemap(b.tree, b.index, root, r, 16, 70, 30, std::move(highlight));
}

// Any extension, including non-ASCII and mixed ones, gets each channel between 97 and 216.
TEST(Treemap, TypeColours) {
    EXPECT_EQ(type_color("txt"), (Rgb{97, 194, 216}));
    EXPECT_EQ(type_color("mp4"), (Rgb{169, 97, 216}));
    for (const char* ext : {"a", "jpg", "png", "so", "tar", "json", "ünï", "x86_64"}) {
        const Rgb c = type_color(ext);
        for (const std::uint8_t v : {c.r, c.g, c.b}) {
            EXPECT_GE(v, 97) << ext;
            EXPECT_LE(v, 216) << ext;
        }
    }
}

// Only ASCII letters are lowercased ("Ä.ÄB" gives "Äb"). An all-digit suffix, a trailing dot or a
// name made only of a leading-dot part gives no extension, but "2b" still counts.
TEST(Treemap, Extensions) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {{"README", ""},       {".profile", ""},    {"name.", ""},     {"disk.0123", ""},
                 {"IMG.JPEG", "jpeg"}, {"Movie.MP4", "mp4"}, {"a.tar.GZ", "gz"}, {".gitignore", ""},
                 {"backup.001", ""},   {"v1.2b", "2b"},     {"Ä.ÄB", "Äb"}};
    for (const auto& c : cases) EXPECT_EQ(extension_of(c.name), c.ext) << c.name;
}

// A root whose only content is a zero-sized file gets no frame, rectangle or label at all.
TEST(Treemap, NothingToLayOutForAnEmptyRoot) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    t.push_node(0, "empty", 0, 0, 0, 0);
    const Built b = finish(std::move(t));
    const TreemapLayout l = lay(b, 0, {0, 0, 100, 100});
    EXPECT_TRUE(l.paint.empty());
    EXPECT_TRUE(l.hits.empty());
    EXPECT_TRUE(l.labels.empty());
}

TEST(Treemap, SmallFoldersAndHeaders) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);  // 0
    t.push_node(0, "d", 0, 0, 0, NODE_DIR);         // 1
    t.push_node(1, "f", 10, 0, 0, 0);               // 2
    const Built b = finish(std::move(t));

    // 6 x 6: subdivided, inner 4 x 4 with one pixel on top (the root has no header).
    const TreemapLayout six = lay(b, 1, {0, 0, 6, 6});
    // The frame takes one pixel on every side, so 6 x 6 leaves exactly the 4 x 4 interior at
    // (1,1).
    ASSERT_EQ(six.paint.size(), 2u);
    EXPECT_EQ(six.paint[0].kind, PaintKind::Frame);
    EXPECT_EQ(six.paint[1].rect, (Rect{1, 1, 4, 4}));
    // 5.9 wide: one folder leaf.
    const TreemapLayout narrow = lay(b, 1, {0, 0, 5.9f, 50});
    ASSERT_EQ(narrow.paint.size(), 1u);
    EXPECT_EQ(narrow.paint[0].color, FOLDER_LEAF);

    // The root never has a header, a child folder has one from 48 x 80 pixels on.
    const TreemapLayout root = lay(b, 0, {0, 0, 82, 50});
    ASSERT_GE(root.labels.size(), 1u);
    EXPECT_TRUE(root.labels[0].is_header);
    EXPECT_EQ(root.labels[0].node, 1u);
    EXPECT_EQ(root.labels[0].rect, (Rect{1, 1, 80, 16}));
    for (const LabelItem& l : root.labels) EXPECT_NE(l.node, 0u);
    // One pixel lower, the child is 47 high and gets no header.
    const TreemapLayout low = lay(b, 0, {0, 0, 82, 49});  // child 47 pixels high
    EXPECT_TRUE(std::none_of(low.labels.begin(), low.labels.end(), [](const LabelItem& l) { return l.is_header; }));
}

// The sizes sum to 1,600,001 and the inner area is 300 x 199 = 59,700. The 1-byte file would get
// 59,700 / 1,600,001 ≈ 0.04 square pixels.
TEST(Treemap, SquarifiedRectanglesTileTheInnerRectangle) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    const std::uint64_t sizes[] = {600000, 300000, 300000, 200000, 100000, 50000, 50000, 1};
    for (const std::uint64_t s : sizes) t.push_node(0, "f" + std::to_string(s) + ".bin", s, 0, 0, 0);
    const Built b = finish(std::move(t));
    const TreemapLayout l = lay(b, 0, {0, 0, 302, 201});
    const Rect inner{1, 1, 300, 199};
    // The 1-byte file would get less than one pixel, so it and nothing after it appears.
    ASSERT_EQ(l.hits.size(), 1u + 7u);
    double area = 0;
    for (std::size_t i = 1; i < l.hits.size(); ++i) {
        const Rect& r = l.hits[i].rect;
        area += double(r.w) * r.h;
        EXPECT_GE(r.x, inner.x - 1e-3);
        EXPECT_GE(r.y, inner.y - 1e-3);
        EXPECT_LE(r.x + r.w, inner.x + inner.w + 1e-2);
        EXPECT_LE(r.y + r.h, inner.y + inner.h + 1e-2);
        // For example, the 600,000-byte file should cover 600,000 / 1,600,001 × 59,700 ≈ 22,387
        // square pixels.
        const double expected = double(b.tree.size[l.hits[i].node]) / double(b.tree.size[0]) * 300 * 199;
        EXPECT_NEAR(double(r.w) * r.h, expected, expected * 1e-4);
        // Each pair is checked for overlap, with touching edges allowed through the 1e-3
        // tolerance.
        for (std::size_t j = 1; j < i; ++j) {
            const Rect& o = l.hits[j].rect;
            const double w = std::min(r.x + r.w, o.x + o.w) - std::max(r.x, o.x);
            const double h = std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y);
            EXPECT_FALSE(w > 1e-3 && h > 1e-3) << "rectangles " << i << " and " << j << " overlap";
        }
    }
    ASSERT_EQ(b.tree.size[0], 1600001u);
    EXPECT_NEAR(area, 300.0 * 199 * 1600000 / 1600001, 1.0);
    // Equal sizes keep the index's order.
    const auto order = b.index.children_of(0);
    // Two pairs of equal sizes (300,000 and 50,000) test that ties are not reordered.
    for (std::size_t i = 1; i < l.hits.size(); ++i) EXPECT_EQ(l.hits[i].node, order[i - 1]);
}

// Areas are in proportion to the measure: by space on disk a sparse file
// gets none. The layout is the same whichever measure the index is sorted
// by: a folder's children are then sorted as it is laid out.
TEST(Treemap, AreasFollowTheMeasure) {
    // The fourth argument is the space on disk: the sparse image has none, and a.bin and b.bin
    // take far more on disk than their byte counts.
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    t.push_node(0, "sparse.img", 1'000'000, 0, 0, 0);        // 1
    t.push_node(0, "a.bin", 1000, 300'000, 0, 0);              // 2
    t.push_node(0, "b.bin", 2000, 100'000, 0, 0);              // 3
    const NodeId sub = t.push_node(0, "sub", 0, 4096, 0, NODE_DIR);  // 4
    for (int i = 0; i < 20; ++i) t.push_node(sub, "c" + std::to_string(i) + ".bin", 100 + i, 4096 * (i + 1), 0, 0);
    // finish takes t by value, so t stays usable; its copy below gets an index sorted by disk
    // space instead.
    const Built by_size = finish(t);
    FileTree copy = by_size.tree;
    ChildIndex disk_index = ChildIndex::build(copy);
    disk_index.sort_all_by_size(copy, Measure::Disk);
    const Rect r{0, 0, 402, 301};
    // The same tree laid out with a size-sorted index and with a disk-sorted index must give
    // identical nodes and rectangles.
    const TreemapLayout disk = layout_treemap(by_size.tree, by_size.index, 0, r, 16, 70, 30, std::nullopt, Measure::Disk);
    const TreemapLayout disk_sorted = layout_treemap(copy, disk_index, 0, r, 16, 70, 30, std::nullopt, Measure::Disk);
    ASSERT_EQ(disk.hits.size(), disk_sorted.hits.size());
    for (std::size_t i = 0; i < disk.hits.size(); ++i) {
        EXPECT_EQ(disk.hits[i].node, disk_sorted.hits[i].node) << i;
        EXPECT_EQ(disk.hits[i].rect, disk_sorted.hits[i].rect) << i;
    }
    const auto area = [](const TreemapLayout& l, NodeId n) {
        for (const HitRect& h : l.hits)
            if (h.node == n) return double(h.rect.w) * h.rect.h;
        return 0.0;
    };
    // The 402 x 301 rectangle minus the 1-pixel border.
    const double inner = 400.0 * 299.0;
    const double disk_total = double(by_size.tree.allocated[0]);
    // A node missing from the hits counts as zero area, so the sparse file is never drawn by disk
    // space.
    EXPECT_EQ(area(disk, 1), 0.0);
    EXPECT_NEAR(area(disk, 2), inner * 300'000 / disk_total, 1.0);
    EXPECT_NEAR(area(disk, 3), inner * 100'000 / disk_total, 1.0);
    const TreemapLayout apparent = layout_treemap(by_size.tree, by_size.index, 0, r, 16, 70, 30, std::nullopt, Measure::Apparent);
    EXPECT_NEAR(area(apparent, 1), inner * 1'000'000 / double(by_size.tree.size[0]), 1.0);
    // By apparent size the image is 1,000,000 of 1,005,190 bytes (the sub files add 100 + … + 119
    // = 2,190), about 99.5% of the area.
    EXPECT_GT(area(apparent, 1), 0.99 * inner);

    // Nothing on the disk at all: nothing to lay out.
    FileTree holes;
    // 1 GiB apparent but nothing allocated: by disk space the root itself gets no hit, while by
    // apparent size it does.
    holes.push_node(NO_NODE, "/h", 0, 0, 0, NODE_DIR);
    holes.push_node(0, "sparse.img", 1 << 30, 0, 0, 0);
    const Built empty = finish(std::move(holes));
    EXPECT_TRUE(layout_treemap(empty.tree, empty.index, 0, r, 16, 70, 30, std::nullopt, Measure::Disk).hits.empty());
    EXPECT_FALSE(layout_treemap(empty.tree, empty.index, 0, r, 16, 70, 30, std::nullopt, Measure::Apparent).hits.empty());
}

TEST(Treemap, ColoursAndLabels) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);  // 0
    t.push_node(0, "a.txt", 500, 0, 0, 0);          // 1
    t.push_node(0, "README", 300, 0, 0, 0);         // 2
    t.push_node(0, "sub", 0, 0, 0, NODE_DIR);       // 3, no children: a folder leaf
    t.push_node(0, "gone.txt", 400, 0, 0, NODE_DELETED);
    t.push_node(0, "link.txt", 300, 0, 0, NODE_HARDLINK);
    // Sizes as aggregation leaves them, except that "sub" has a size without
    // listed contents, so it is drawn as a folder leaf.
    t.size[3] = 200;
    // Sizes are set by hand instead of aggregating: the root's 1,000 is 500 + 300 + 200, leaving
    // out the deleted item and the extra link name.
    t.size[0] = 1000;  // deleted items and further link names do not count
    ChildIndex index = ChildIndex::build(t);
    index.sort_all_by_size(t);
    const Built b{std::move(t), std::move(index)};
    // paint and hits are parallel lists, so a hit's index finds its paint. {1,2,3} marks a node
    // that has no rectangle.
    const auto colour_of = [](const TreemapLayout& l, NodeId n) {
        for (std::size_t i = 0; i < l.hits.size(); ++i)
            if (l.hits[i].node == n) return l.paint[i].color;
        return Rgb{1, 2, 3};
    };
    const TreemapLayout plain = lay(b, 0, {0, 0, 400, 300});
    EXPECT_EQ(colour_of(plain, 1), type_color("txt"));
    EXPECT_EQ(colour_of(plain, 2), NO_EXT_COLOR);
    EXPECT_EQ(colour_of(plain, 3), FOLDER_LEAF);
    EXPECT_EQ(colour_of(plain, 4), (Rgb{1, 2, 3})) << "deleted items get no rectangle";
    EXPECT_EQ(colour_of(plain, 5), (Rgb{1, 2, 3})) << "hard-link names get no rectangle";
    // With an empty highlight the extensionless README keeps its colour while a.txt is dimmed;
    // with "txt" it is the other way round.
    const TreemapLayout none = lay(b, 0, {0, 0, 400, 300}, std::string());
    EXPECT_EQ(colour_of(none, 1), DIMMED);
    EXPECT_EQ(colour_of(none, 2), NO_EXT_COLOR);
    EXPECT_EQ(colour_of(none, 3), FOLDER_LEAF);
    const TreemapLayout txt = lay(b, 0, {0, 0, 400, 300}, std::string("txt"));
    EXPECT_EQ(colour_of(txt, 1), type_color("txt"));
    EXPECT_EQ(colour_of(txt, 2), DIMMED);
    // A label knows the colour it is drawn on, recoloured or not.
    TreemapLayout recoloured = lay(b, 0, {0, 0, 400, 300}, std::string("txt"));
    // The callback gives each file's new colour. The labels must follow it, since a label records
    // the fill it sits on.
    recolor_files(recoloured, b.tree, [](NodeId n) { return n == 1 ? CHANGE_GROWN : DIMMED; });
    for (const TreemapLayout* l : {&txt, static_cast<const TreemapLayout*>(&recoloured)}) {
        ASSERT_FALSE(l->labels.empty());
        for (const LabelItem& label : l->labels) {
            if (!label.is_header) {
                EXPECT_EQ(label.fill, colour_of(*l, label.node)) << label.node;
            }
        }
    }
    EXPECT_EQ(colour_of(recoloured, 1), CHANGE_GROWN);

    // A leaf exactly the minimum label size is labelled.
    FileTree one;
    one.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    one.push_node(0, "f.txt", 1, 0, 0, 0);
    const Built single = finish(std::move(one));
    // 72 x 32 leaves an interior of exactly 70 x 30, the minimum. At 71.9 wide the interior falls
    // short, so there is no label.
    const TreemapLayout exact = lay(single, 0, {0, 0, 72, 32});  // inner 70 x 30
    ASSERT_EQ(exact.labels.size(), 1u);
    EXPECT_EQ(exact.labels[0].rect, (Rect{1, 1, 70, 30}));
    EXPECT_TRUE(lay(single, 0, {0, 0, 71.9f, 32}).labels.empty());
}

// JPG and jpg merge into one entry. The hard-link name and everything under the deleted folder are
// left out. Entries come largest first: 400, 150, then Makefile's 7.
TEST(Treemap, ExtensionStats) {
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);  // 0
    t.push_node(0, "d", 0, 0, 0, NODE_DIR);         // 1
    t.push_node(1, "a.JPG", 100, 0, 0, 0);
    t.push_node(1, "b.jpg", 50, 0, 0, 0);
    t.push_node(0, "c.txt", 400, 0, 0, 0);
    t.push_node(0, "Makefile", 7, 0, 0, 0);
    t.push_node(0, "link.txt", 400, 0, 0, NODE_HARDLINK);
    t.push_node(0, "gone", 0, 0, 0, NODE_DIR | NODE_DELETED);  // 7
    t.push_node(7, "inside.txt", 999, 0, 0, 0);
    const Built b = finish(std::move(t));
    const auto stats = extension_stats(b.tree, b.index, 0);
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats[0].extension, "txt");
    EXPECT_EQ(stats[0].bytes, 400u);
    EXPECT_EQ(stats[0].files, 1u);
    EXPECT_EQ(stats[1].extension, "jpg");
    EXPECT_EQ(stats[1].bytes, 150u);
    EXPECT_EQ(stats[1].files, 2u);
    EXPECT_EQ(stats[2].extension, "");
    EXPECT_EQ(stats[2].files, 1u);
    // Node 4 is c.txt, so stats for a single file list only its own extension.
    const auto single = extension_stats(b.tree, b.index, 4);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].extension, "txt");
}

}  // namespace

namespace {

// Colours go on a log scale of the size ratio. Any change starts a quarter of the way towards full
// colour, and a factor of ten reaches it. Doubling goes 0.25 + 0.75 × 0.301 ≈ 0.48 of the way.
// Growing from zero counts as full growth, and an unchanged size is dimmed.
TEST(ChangeColor, KindAndLogScaleOfTheRelativeChange) {
    const struct {
        bool added;
        std::int64_t delta;
        std::uint64_t now;
        Rgb expected;
    } cases[] = {
        {true, 500, 500, CHANGE_NEW},
        {false, 0, 700, DIMMED},
        {false, 900, 1000, CHANGE_GROWN},      // ten times the size before: full colour
        {false, 5000, 5000, CHANGE_GROWN},     // from empty
        {false, -900, 100, CHANGE_SHRUNK},     // a tenth
        {false, 100, 200, Rgb{170, 91, 89}},   // doubled: 0.25 + 0.75 log10(2) of the way
        {false, -100, 100, Rgb{91, 151, 105}},  // halved
        {false, 1, 1000001, Rgb{146, 105, 105}},  // any growth shows a quarter of the way
    };
    for (const auto& c : cases) {
        const Rgb got = change_color(c.added, c.delta, c.now);
        EXPECT_EQ(got, c.expected) << c.delta << " to " << c.now << ": " << int(got.r) << "," << int(got.g) << ","
                                   << int(got.b);
    }
}

}  // namespace
