/*
 * Tests that the writers for the largest files, search results and file types emit tab-separated
 * lines through a sink. Collected stores each line, and its sink returns false once stop_after
 * lines are held, which the writers treat as a failed write. odd_names puts a tab, newline,
 * carriage return and backslash into names so the tests can check escaping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_trees.h"
#include "model/file_lists.h"
#include "model/name_search.h"

namespace {

struct Collected {
    std::vector<std::string> lines;
    // The largest size_t, so by default the sink never asks to stop.
    std::size_t stop_after = static_cast<std::size_t>(-1);
    LineSink sink() {
        return [this](std::string_view l) {
            lines.emplace_back(l);
            // With stop_after 1, the first line makes the size 1 and 1 < 1 is false, so output
            // ends there.
            return lines.size() < stop_after;
        };
    }
};

// 1 "a\tb.mp4" 300, 2 "sub\\dir"/ holding 3 "x\ny.MP4" 500, 4 "z\r.txt" 200
FileTree odd_names() {
    return list_tree([](FileTree& t) {
        t.push_node(0, "a\tb.mp4", 300, 0, 0, 0);
        t.push_node(0, "sub\\dir", 0, 0, 0, NODE_DIR);
        t.push_node(2, "x\ny.MP4", 500, 0, 0, 0);
        t.push_node(0, "z\r.txt", 200, 0, 0, 0);
    }, "/data");
}

TEST(ToolLines, Largest) {
    const FileTree t = odd_names();
    Collected c;
    write_largest_lines(t, 2, c.sink());
    // Limit 2 keeps 500 and 300 and drops z\r.txt (200); each backslash is doubled and the tab and
    // newline are written as \t and \n.
    EXPECT_EQ(c.lines, (std::vector<std::string>{"500\t/data/sub\\\\dir/x\\ny.MP4\n", "300\t/data/a\\tb.mp4\n"}));

    Collected stopped;
    stopped.stop_after = 1;
    write_largest_lines(t, 1000, stopped.sink());
    EXPECT_EQ(stopped.lines.size(), 1u);  // a failed write ends the output
}

TEST(ToolLines, Search) {
    const FileTree t = odd_names();
    Collected c;
    write_search_lines(t, "*.mp4", false, c.sink());
    EXPECT_EQ(c.lines, (std::vector<std::string>{"500\t/data/sub\\\\dir/x\\ny.MP4\n", "300\t/data/a\\tb.mp4\n"}));

    Collected exact;
    write_search_lines(t, "Z\r.TXT", true, exact.sink());
    EXPECT_EQ(exact.lines, (std::vector<std::string>{"200\t/data/z\\r.txt\n"}));

    Collected blank;
    write_search_lines(t, "  ", false, blank.sink());
    EXPECT_TRUE(blank.lines.empty());
}

TEST(ToolLines, SearchSaysWhenTheCapWasHit) {
    FileTree t = list_tree([](FileTree& t) {
        // Sizes run from 0 to SEARCH_LIMIT, so the cap drops exactly one file.
        for (std::size_t i = 0; i <= SEARCH_LIMIT; ++i) t.push_node(0, "f", i, 0, 0, 0);
    });
    Collected c;
    write_search_lines(t, "f", false, c.sink());
    ASSERT_EQ(c.lines.size(), SEARCH_LIMIT + 1);
    EXPECT_EQ(c.lines.front(), std::to_string(SEARCH_LIMIT) + "\t/r/f\n");
    EXPECT_EQ(c.lines[SEARCH_LIMIT - 1], "1\t/r/f\n");  // the 0-byte file is the one left out
    EXPECT_EQ(c.lines.back(), "too many results: showing the largest 100,000\n");

    t.mark_deleted(1);  // the 0-byte file: exactly the limit is left
    Collected at_limit;
    write_search_lines(t, "f", false, at_limit.sink());
    ASSERT_EQ(at_limit.lines.size(), SEARCH_LIMIT);
    EXPECT_EQ(at_limit.lines.back(), "1\t/r/f\n");
}

TEST(ToolLines, Types) {
    const FileTree t = odd_names();
    Collected c;
    write_type_lines(t, c.sink());
    // Each line holds the extension, total size, file count and share: MP4 and mp4 fold together,
    // 300 + 500 = 800 of 1000 is 80.0%.
    EXPECT_EQ(c.lines, (std::vector<std::string>{"mp4\t800\t2\t80.0%\n", "txt\t200\t1\t20.0%\n"}));

    const FileTree escaped = list_tree([](FileTree& t) {
        t.push_node(0, "README", 0, 0, 0, 0);
        t.push_node(0, "a.b\tc", 0, 0, 0, 0);
    });
    Collected zero;
    write_type_lines(escaped, zero.sink());
    // README has no extension, so its type is empty; with total 0 every share prints as 0.0%.
    EXPECT_EQ(zero.lines, (std::vector<std::string>{"\t0\t1\t0.0%\n", "b\\tc\t0\t1\t0.0%\n"}));
}

}  // namespace
