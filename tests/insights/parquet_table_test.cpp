/*
 * Writes Parquet tables from scanned trees and reads them back through DuckDB, run by a node
 * script, skipping when DuckDB or node is not available. Each test builds a tree, either walked
 * from a temporary folder or pushed node by node, and passes it with its ChildIndex to
 * write_parquet_table. read_with_duckdb sorts the script's tagged, tab-separated lines into a
 * ReadBack. expect_table_matches then recomputes every row and total from the tree and compares.
 * Other tests check the row-group count, the refusal to replace a file, the file's byte framing
 * and the parsing of compression names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "insights/parquet_table.h"
#include "model/file_types.h"
#include "model/tree_walk.h"
#include "text/utf8.h"
#include "../scanner/temp_tree.h"

namespace {

using Fields = std::vector<std::string>;

// What DuckDB read back, by the kind of line tests/table/read_table.js printed.
struct ReadBack {
    // Each entry holds one printed line's fields, with its leading tag removed.
    std::vector<Fields> totals, groups, ext, rows;
};

// Splits at every tab. When no tab is left, substr with npos takes the rest, so "a\tb" gives
// {"a","b"}, a line without tabs gives one field and a trailing tab gives an empty last field.
Fields split_tabs(const std::string& line) {
    Fields out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) return out;
        at = tab + 1;
    }
}

// Empty `skip` and a filled result, or the reason DuckDB cannot run here.
struct Reading {
    // A non-empty skip makes the caller skip the test instead of checking read.
    std::string skip;
    ReadBack read;
};

// The setup script prints the modules path for node on stdout. Its trailing newlines are trimmed
// before it is passed as an argument.
Reading read_with_duckdb(const std::string& table) {
    const std::string dir = OMBREL_TEST_SOURCE_DIR "/table";
    const RunResult setup = run_program({"bash", dir + "/setup_duckdb.sh"});
    if (setup.status != 0) return {"DuckDB's node package is unavailable: " + setup.err, {}};
    std::string modules = setup.out;
    while (!modules.empty() && modules.back() == '\n') modules.pop_back();
    const RunResult node = run_program({"node", dir + "/read_table.js", modules, table});
    // Status 127 is taken as node missing; any other non-zero status fails the test, but the
    // output is still parsed.
    if (node.status == 127) return {"node is not installed", {}};
    EXPECT_EQ(node.status, 0) << node.err;
    Reading r;
    std::size_t at = 0;
    // The last line is handled even when it has no final newline.
    while (at < node.out.size()) {
        std::size_t end = node.out.find('\n', at);
        if (end == std::string::npos) end = node.out.size();
        Fields f = split_tabs(node.out.substr(at, end - at));
        at = end + 1;
        // split_tabs always returns at least one field, so front() is valid; an empty line gives
        // the tag "" and is reported as unexpected.
        const std::string tag = f.front();
        f.erase(f.begin());
        if (tag == "totals") r.read.totals.push_back(f);
        else if (tag == "groups") r.read.groups.push_back(f);
        else if (tag == "ext") r.read.ext.push_back(f);
        else if (tag == "row") r.read.rows.push_back(f);
        else ADD_FAILURE() << "unexpected line: " << tag;
    }
    return r;
}

// Expected strings go through the same UTF-8 repair, so a name such as bad\xFF.txt is compared as
// bad followed by U+FFFD.
std::string text(std::string_view raw) { return repair_utf8(raw); }

// The row DuckDB should give for node `n`, computed from the tree itself:
// path, parent_path, name, extension, size, allocated, mtime, uid, gid,
// is_folder (hardlink_group is checked apart), host, scan_time.
Fields expected_row(const FileTree& t, NodeId n, const std::string& root_parent, const std::string& root_name,
                    const TableOptions& o) {
    const bool folder = t.is_dir(n);
    // The root's stored name is its whole path, such as "/srv/data", so the caller supplies its
    // name ("data") and its parent ("/srv").
    const std::string name = n == 0 ? root_name : text(t.name(n));
    return {text(t.path_of(n)),
            n == 0 ? root_parent : text(t.path_of(t.parent[n])),
            name,
            folder ? "" : text(extension_of(t.name(n))),
            std::to_string(t.size[n]),
            std::to_string(t.allocated[n]),
            std::to_string(t.modified[n]),
            t.uid.empty() ? "NULL" : std::to_string(t.uid[n]),
            t.gid.empty() ? "NULL" : std::to_string(t.gid[n]),
            folder ? "true" : "false",
            o.host,
            std::to_string(o.scan_time)};
}

// Compares every row and total DuckDB read with what the tree holds.
void expect_table_matches(const FileTree& t, const ReadBack& r, const TableOptions& o, const std::string& root_parent,
                          const std::string& root_name) {
    std::map<std::string, Fields> want;
    // Only linked names get an entry; every other row must read back with a NULL hardlink_group.
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t>> identity;  // path -> (device, inode)
    std::map<NodeId, std::tuple<std::uint64_t, std::uint64_t>> linked;
    for (const LinkedName& l : t.linked_names) linked[l.node] = {l.device, l.inode};
    std::uint64_t files_size = 0, files_alloc = 0, folders = 0;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> ext;
    // Deleted subtrees are expected absent from the table, as the row-group test checks for
    // "/gone".
    for_each_live_node(t, 0, [&](NodeId n) {
        Fields row = expected_row(t, n, root_parent, root_name, o);
        if (auto l = linked.find(n); l != linked.end()) identity[row[0]] = l->second;
        if (t.is_dir(n)) {
            ++folders;
        } else {
            files_size += t.size[n];
            files_alloc += t.allocated[n];
            auto& e = ext[row[3]];
            ++e.first;
            e.second += t.size[n];
        }
        want[row[0]] = std::move(row);
    });
    // Counts distinct files behind the linked names, while identity.size() counts the names. For
    // the walked folder that is 2 files and 4 names.
    std::set<std::tuple<std::uint64_t, std::uint64_t>> files_linked;
    for (const auto& [path, id] : identity) files_linked.insert(id);
    // When owners are kept, one distinct owner per row is expected. owned_tree guarantees this by
    // giving node n uid 1000 + n and gid 100 + n.
    const std::string owners = t.uid.empty() ? "0" : std::to_string(want.size());

    ASSERT_EQ(r.totals.size(), 1u);
    // Order: rows, file bytes, file allocated bytes, linked files, linked names, folders, then the
    // owner count twice.
    EXPECT_EQ(r.totals[0], (Fields{std::to_string(want.size()), std::to_string(files_size), std::to_string(files_alloc),
                                   std::to_string(files_linked.size()), std::to_string(identity.size()),
                                   std::to_string(folders), owners, owners}));

    ASSERT_EQ(r.ext.size(), ext.size());
    std::size_t i = 0;
    // std::map iterates extensions in sorted order, and the script's ext lines are expected in
    // that same order; files without an extension fall under "".
    for (const auto& [e, sums] : ext) {
        EXPECT_EQ(r.ext[i], (Fields{e, std::to_string(sums.first), std::to_string(sums.second)}));
        ++i;
    }

    ASSERT_EQ(r.rows.size(), want.size());
    // A hard-link group is right when two names share it exactly when they
    // are one file.
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t>> file_of_group;
    for (const Fields& got : r.rows) {
        // The 12 fields of expected_row plus hardlink_group at index 10.
        ASSERT_EQ(got.size(), 13u);
        const auto w = want.find(got[0]);
        ASSERT_NE(w, want.end()) << "a row for no live node: " << got[0];
        // Removing the group leaves the fields in expected_row's order, so one comparison covers
        // them all.
        Fields plain = got;
        const std::string group = plain[10];
        plain.erase(plain.begin() + 10);
        EXPECT_EQ(plain, w->second);
        const auto id = identity.find(got[0]);
        if (id == identity.end()) {
            EXPECT_EQ(group, "NULL") << got[0];
            continue;
        }
        ASSERT_NE(group, "NULL") << got[0];
        // The first row of a group records its file; any later row in that group must name the
        // same device and inode.
        const auto [known, fresh] = file_of_group.emplace(group, id->second);
        EXPECT_TRUE(fresh || known->second == id->second) << got[0] << " shares a group with another file";
    }
    // With the check above, this means each linked file has exactly one group and no two files
    // share one.
    EXPECT_EQ(file_of_group.size(), files_linked.size());
}

TEST(ParquetTable, ScannedFolderReadsBackRowForRow) {
    TempDir d;
    make_dir(d / "docs");
    make_dir(d / "src");
    make_dir(d / "src/deep");
    make_dir(d / "empty");
    make_file(d / "docs/report.PDF", 3000, 100);
    make_file(d / "docs/notes.txt", 10, 10);
    make_file(d / "src/main.cpp", 5000, 5000);
    make_file(d / "src/deep/x.Cpp", 7, 7);
    make_file(d / "src/deep/README", 20, 20);
    make_file(d / "data.bin", 9000, 9000);
    make_file(d / "bad\xff.txt", 4, 4);
    make_hard_link(d / "src/main.cpp", d / "docs/main-link.cpp");
    make_hard_link(d / "data.bin", d / "docs/data-again.bin");
    const FileTree t = walk_folder(d.path);
    // The two linked files each have two names: the original and the link.
    ASSERT_EQ(t.linked_names.size(), 4u);
    ChildIndex index = ChildIndex::build(t);
    index.sort_all_by_size(t);
    const TableOptions o{.host = "test-host", .scan_time = 1'700'000'123};
    const std::string table = d / "scan.parquet";
    const auto written = write_parquet_table(t, index, table, o);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->rows, 14u);  // the root, 4 folders, 9 names of files
    EXPECT_EQ(written->row_groups, 1u);

    const Reading got = read_with_duckdb(table);
    if (!got.skip.empty()) GTEST_SKIP() << got.skip;
    // The walked root's name and parent come from splitting its path at the last slash.
    const std::size_t slash = d.path.rfind('/');
    expect_table_matches(t, got.read, o, d.path.substr(0, slash), d.path.substr(slash + 1));
    ASSERT_EQ(got.read.groups.size(), 1u);
    EXPECT_EQ(got.read.groups[0], (Fields{"1", "ZSTD"}));
    // Two names of the same extension came from hard links; the repaired
    // name keeps its own.
    const auto bad = std::find_if(got.read.rows.begin(), got.read.rows.end(),
                                  [](const Fields& f) { return f[2] == "bad\xEF\xBF\xBD.txt"; });
    ASSERT_NE(bad, got.read.rows.end());
    EXPECT_EQ((*bad)[3], "txt");
}

// /srv/data (0) ┬ a (1) ┬ one.TXT (2)  ┬ gone (5) ┬ x.txt (6)   deleted
//               │       └ two.log (3)  │          └ y.txt (7)
//               ├ b.txt (4)            ├ c (8) ─ d.gz (9)
//               └ e (10)               └ f.txt (11)
// with owners kept: uid 1000 + id, gid 100 + id.
FileTree owned_tree() {
    FileTree t;
    const NodeId root = t.push_node(NO_NODE, "/srv/data", 0, 0, 0, NODE_DIR);
    const NodeId a = t.push_node(root, "a", 0, 0, 0, NODE_DIR);
    t.push_node(a, "one.TXT", 11, 4096, 1'600'000'001, 0);
    t.push_node(a, "two.log", 22, 4096, 1'600'000'002, 0);
    t.push_node(root, "b.txt", 33, 8192, 1'600'000'004, 0);
    const NodeId gone = t.push_node(root, "gone", 0, 0, 0, NODE_DIR);
    t.push_node(gone, "x.txt", 1000, 4096, 1'600'000'006, 0);
    t.push_node(gone, "y.txt", 2000, 4096, 1'600'000'007, 0);
    const NodeId c = t.push_node(root, "c", 0, 0, 0, NODE_DIR);
    t.push_node(c, "d.gz", 44, 4096, 1'600'000'009, 0);
    t.push_node(root, "e", 0, 0, 1'600'000'010, NODE_DIR);
    t.push_node(root, "f.txt", 55, 4096, 1'600'000'011, 0);
    for (NodeId n = 0; n < t.node_count(); ++n) {
        t.uid.push_back(1000 + n);
        t.gid.push_back(100 + n);
        t.mode.push_back(0644);
    }
    t.aggregate();
    t.mark_deleted(gone);
    return t;
}

// owned_tree has 12 nodes; leaving out gone and its two children leaves 9 rows, and 3 rows per
// group gives 3 groups.
TEST(ParquetTable, SmallRowGroupsKeepEveryRowAndLeaveDeletedOut) {
    TempDir d;
    const FileTree t = owned_tree();
    ChildIndex index = ChildIndex::build(t);
    index.sort_all_by_size(t);
    const TableOptions o{.host = "fleet-7", .scan_time = 42, .compression = TableCompression::None,
                         .row_group_rows = 3};
    const std::string table = d / "owned.parquet";
    const auto written = write_parquet_table(t, index, table, o);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->rows, 9u);
    EXPECT_EQ(written->row_groups, 3u);

    const Reading got = read_with_duckdb(table);
    if (!got.skip.empty()) GTEST_SKIP() << got.skip;
    expect_table_matches(t, got.read, o, "/srv", "data");
    ASSERT_EQ(got.read.groups.size(), 1u);
    EXPECT_EQ(got.read.groups[0], (Fields{"3", "UNCOMPRESSED"}));
    for (const Fields& row : got.read.rows) EXPECT_EQ(row[0].find("/gone"), std::string::npos) << row[0];
}

TEST(ParquetTable, RowGroupOfOneRowAndOfExactlyAllRows) {
    TempDir d;
    const FileTree t = owned_tree();
    const ChildIndex index = ChildIndex::build(t);
    // A limit of 1 gives 9 groups of one row; a limit of 9 gives exactly one full group.
    for (const std::uint64_t limit : {1u, 9u}) {
        const std::string table = d / ("limit-" + std::to_string(limit) + ".parquet");
        const TableOptions o{.host = "h", .scan_time = 1, .row_group_rows = limit};
        const auto written = write_parquet_table(t, index, table, o);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(written->row_groups, 9u / limit);
        const Reading got = read_with_duckdb(table);
        // GTEST_SKIP returns from the whole test, so a skip in the first pass also skips the
        // second limit.
        if (!got.skip.empty()) GTEST_SKIP() << got.skip;
        expect_table_matches(t, got.read, o, "/srv", "data");
        ASSERT_EQ(got.read.groups.size(), 1u);
        EXPECT_EQ(got.read.groups[0][0], std::to_string(9u / limit));
    }
}

TEST(ParquetTable, NeverReplacesAFile) {
    TempDir d;
    const FileTree t = owned_tree();
    const ChildIndex index = ChildIndex::build(t);
    const std::string table = d / "taken.parquet";
    // make_file fills it with five 'x' bytes, which must survive the failed write.
    make_file(table, 5, 5);
    const auto written = write_parquet_table(t, index, table, TableOptions{.host = "h"});
    ASSERT_FALSE(written);
    EXPECT_EQ(read_file(table), "xxxxx");
}

TEST(ParquetTable, FileIsFramedByMagicAndItsFooterLength) {
    TempDir d;
    const FileTree t = owned_tree();
    const ChildIndex index = ChildIndex::build(t);
    const std::string table = d / "framed.parquet";
    ASSERT_TRUE(write_parquet_table(t, index, table, TableOptions{.host = "h"}));
    const std::string bytes = read_file(table);
    // Room for the leading magic, the trailing magic and the 4-byte footer length.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "PAR1");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "PAR1");
    std::uint32_t footer = 0;
    // The footer length is the little-endian 32-bit value just before the trailing magic.
    for (int i = 0; i < 4; ++i)
        footer |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 8 + i])) << (8 * i);
    // The footer must fit between the leading magic and the length field.
    ASSERT_LT(footer, bytes.size() - 12);
    // The footer names every column of the table.
    const std::string meta = bytes.substr(bytes.size() - 8 - footer, footer);
    for (const char* column : {"host", "scan_time", "parent_path", "extension", "allocated", "mtime", "uid", "gid",
                               "is_folder", "hardlink_group"})
        EXPECT_NE(meta.find(column), std::string::npos) << column;
}

TEST(ParquetTable, ParsesCompressionNames) {
    // Names outside the accepted set, including the empty string, give an empty result instead of
    // a default.
    EXPECT_EQ(parse_table_compression("zstd"), TableCompression::Zstd);
    EXPECT_EQ(parse_table_compression("none"), TableCompression::None);
    EXPECT_FALSE(parse_table_compression("snappy"));
    EXPECT_FALSE(parse_table_compression(""));
}

}  // namespace
