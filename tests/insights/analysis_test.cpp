/*
 * Tests the analysis layer's outputs: how one CSV field is quoted and guarded, the layouts of the
 * comparison and duplicate CSVs, how a new file is created without replacing anything or leaving a
 * partial file behind, and how run_analysis answers each AnalysisKind. The CSV tests work on
 * values built in memory; the file tests use a TempDir, and the full-disk test mounts a 64 KiB
 * tmpfs and is skipped where mounting is refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "insights/analysis.h"
#include "platform/fd.h"
#include "text/csv.h"
#include "../scanner/temp_tree.h"

namespace {

// Returns the whole file, or "<missing>" when it cannot be opened, so a check against real
// contents fails instead of matching an empty file; it reads 64 KiB at a time until read returns 0
// or an error.
std::string read_all(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Counts non-overlapping matches by resuming each search just past the previous one:
// count_of("\r\n\r\n", "\n") is 2.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + part.size())) ++n;
    return n;
}

// Every field comes back in double quotes with inner quotes doubled; an apostrophe follows the
// opening quote when the first character after leading white space is =, +, - or @, or when the
// field begins with a tab or carriage return. The last case stays unguarded because its first
// character becomes U+FFFD.
TEST(Analysis, CsvFieldQuotesAndDisarmsFormulas) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"/home/a.txt", R"("/home/a.txt")"},
        {"", R"("")"},
        {"=HYPERLINK(\"x\")", R"x("'=HYPERLINK(""x"")")x"},
        {"+1", R"("'+1")"},
        {"-2", R"("'-2")"},
        {"@SUM", R"("'@SUM")"},
        {"  =after spaces", R"("'  =after spaces")"},
        {"\xE3\x80\x80=ideographic space", "\"'\xE3\x80\x80=ideographic space\""},  // U+3000 is white space
        {"a=b", R"("a=b")"},
        {"say \"hi\"", R"("say ""hi""")"},
        // A tab or carriage return first is guarded on its own.
        {"\tplain", "\"'\tplain\""},
        {"\rplain", "\"'\rplain\""},
        {"plain\t", "\"plain\t\""},
        // The file is UTF-8: each ill-formed sequence becomes one U+FFFD.
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"\xE6\x96 cut, \xC3\xA9 kept, \xF0\x9F\x98\x80 \"q\"\xC0",
         "\"\xEF\xBF\xBD cut, \xC3\xA9 kept, \xF0\x9F\x98\x80 \"\"q\"\"\xEF\xBF\xBD\""},
        {"\xFF=not a formula", "\"\xEF\xBF\xBD=not a formula\""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(Analysis, ComparisonCsvHoldsEveryRow) {
    SnapshotCompared compared;
    for (int i = 0; i < 1001; ++i) compared.rows.push_back(DiffRow{i - 500, "f" + std::to_string(i), Change::Modified, 1000, static_cast<std::uint64_t>(500 + i)});
    // Row 0's delta, -2^70, does not fit 64 bits and disagrees with its sizes of 5 and 0: the
    // expected line shows the stored delta printed exactly, not one worked out from the sizes.
    compared.rows[0] = DiffRow{-(static_cast<__int128>(1) << 70), "=evil\"name", Change::Removed, 5, 0};
    const std::string csv = analysis_csv(compared);
    ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBFPath,Change,Before bytes,After bytes,Delta bytes\r\n"));
    // One header line plus 1001 rows; the equal count of "\n" shows every line feed belongs to a
    // CRLF.
    EXPECT_EQ(count_of(csv, "\r\n"), 1002u);
    EXPECT_EQ(count_of(csv, "\n"), 1002u);  // no bare line feeds
    EXPECT_NE(csv.find("\r\n\"'=evil\"\"name\",removed,5,0,-1180591620717411303424\r\n"), std::string::npos);
    // Row i holds before 1000 and after 500 + i, so row 1000 reads 1500 with delta 500 and row 500
    // has delta 0.
    EXPECT_NE(csv.find("\r\n\"f1000\",modified,1000,1500,500\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\r\n\"f500\",modified,1000,1000,0\r\n"), std::string::npos);
}

// Groups are numbered from 1 in report order, one line per file with its group number, the group's
// file size and its tree path; "/c/=y" is not guarded because the field begins with a slash.
TEST(Analysis, DuplicateCsvNumbersGroupsFromOne) {
    // The groups name nodes; the file gives their paths in the tree searched.
    FileTree t;
    t.push_node(NO_NODE, "/", 0, 0, 0, NODE_DIR);
    std::vector<NodeId> files;
    for (const auto& [folder, name] : {std::pair{"a", "x"}, {"b", "x"}, {"c", "=y"}, {"d", "y"}, {"e", "y"}})
        files.push_back(t.push_node(t.push_node(0, folder, 0, 0, 0, NODE_DIR), name, 1, 1, 0, 0));
    DuplicateReport report;
    report.groups.push_back({{files[0], files[1]}, 4096});
    report.groups.push_back({{files[2], files[3], files[4]}, 7});
    EXPECT_EQ(analysis_csv(t, report),
              "\xEF\xBB\xBFGroup,File bytes,Path\r\n"
              "1,4096,\"/a/x\"\r\n1,4096,\"/b/x\"\r\n"
              "2,7,\"/c/=y\"\r\n2,7,\"/d/y\"\r\n2,7,\"/e/y\"\r\n");
}

// create_new_file_synced fails rather than replace a file, follow a link or make missing folders,
// and its error is the bare strerror text with no path in front.
TEST(Analysis, NewFileNeverReplacesOne) {
    TempDir d;
    ASSERT_TRUE(create_new_file_synced(d / "out.csv", "first"));
    const auto second = create_new_file_synced(d / "out.csv", "second");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::strerror(EEXIST));
    EXPECT_EQ(read_all(d / "out.csv"), "first");
    // Nor what a link points at.
    make_file(d / "target", 3, 3);
    ASSERT_EQ(symlink((d / "target").c_str(), (d / "link.csv").c_str()), 0);
    EXPECT_FALSE(create_new_file_synced(d / "link.csv", "x"));
    EXPECT_EQ(read_all(d / "target").size(), 3u);
    const auto missing = create_new_file_synced(d / "no/such/folder.csv", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::strerror(ENOENT));
}

// A file cut short by a full disk is removed, whether a CSV or a snapshot:
// a later comparison must never read half a snapshot.
TEST(Analysis, FullDiskLeavesNoFileBehind) {
    TempDir d;
    make_dir(d / "small");
    // Mounting may be refused without privileges; the test is skipped then.
    if (mount("ombrel-test", (d / "small").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    const std::string big(1 << 20, 'x');
    const auto csv = create_new_file_synced(d / "small/out.csv", big);
    ASSERT_FALSE(csv);
    EXPECT_EQ(csv.error(), std::strerror(ENOSPC));
    EXPECT_EQ(access((d / "small/out.csv").c_str(), F_OK), -1);

    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    // 5000 names of about 28 characters make a snapshot far larger than the 64 KiB mount, so
    // saving it fails with ENOSPC and leaves no file.
    for (int i = 0; i < 5000; ++i) t.push_node(0, "a-rather-long-file-name-" + std::to_string(i), 1, 1, 0, 0);
    t.aggregate();
    JobProgress progress;
    const AnalysisResult saved = run_analysis(AnalysisKind::SaveSnapshot, t, d / "small/s.json", progress);
    ASSERT_TRUE(std::holds_alternative<AnalysisError>(saved));
    EXPECT_EQ(std::get<AnalysisError>(saved).message, std::strerror(ENOSPC));
    EXPECT_EQ(access((d / "small/s.json").c_str(), F_OK), -1);
    umount((d / "small").c_str());
}

// The tree mirrors two real 10-byte files because the duplicate search reads them from disk. A
// repeated save fails with EEXIST led by the path, and the comparison reports only the node whose
// size differs, by its path relative to the root.
TEST(Analysis, EachToolAnswersOnce) {
    TempDir d;
    make_file(d / "one", 10, 10);
    make_file(d / "two", 10, 10);
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    t.push_node(0, "one", 10, 10, 0, 0);
    t.push_node(0, "two", 10, 10, 0, 0);
    t.aggregate();
    JobProgress progress;
    const std::string snap = d / "s.json";
    const AnalysisResult saved = run_analysis(AnalysisKind::SaveSnapshot, t, snap, progress);
    ASSERT_TRUE(std::holds_alternative<SnapshotSaved>(saved));
    EXPECT_EQ(std::get<SnapshotSaved>(saved).path, snap);
    const AnalysisResult again = run_analysis(AnalysisKind::SaveSnapshot, t, snap, progress);
    ASSERT_TRUE(std::holds_alternative<AnalysisError>(again));
    EXPECT_EQ(std::get<AnalysisError>(again).message, snap + ": " + std::strerror(EEXIST));

    t.size[1] = 11;  // grown since
    const AnalysisResult compared = run_analysis(AnalysisKind::CompareSnapshot, t, snap, progress);
    ASSERT_TRUE(std::holds_alternative<SnapshotCompared>(compared));
    ASSERT_EQ(std::get<SnapshotCompared>(compared).rows.size(), 1u);
    EXPECT_EQ(std::get<SnapshotCompared>(compared).rows[0].path, "one");
    const AnalysisResult folder = run_analysis(AnalysisKind::CompareSnapshot, t, d.path, progress);
    ASSERT_TRUE(std::holds_alternative<AnalysisError>(folder));
    EXPECT_EQ(std::get<AnalysisError>(folder).message, d.path + ": Is a directory");

    // Back to 10, so the tree again matches the file on disk before the duplicate search reads it.
    t.size[1] = 10;
    const AnalysisResult dups = run_analysis(AnalysisKind::FindDuplicates, t, snap, progress);
    ASSERT_TRUE(std::holds_alternative<DuplicateReport>(dups));
    ASSERT_EQ(std::get<DuplicateReport>(dups).groups.size(), 1u);
    EXPECT_EQ(group_paths(t, std::get<DuplicateReport>(dups).groups[0]),
              (std::vector<std::string>{d / "one", d / "two"}));
}

}  // namespace
