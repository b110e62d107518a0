/*
 * Runs the built `ombrel-scan` tool as a child process over small trees built in temporary
 * folders, then checks its exit status, stdout, stderr and the files it writes. Each test builds
 * its tree with the `temp_tree.h` helpers and calls `run_program`, which hands back the status and
 * both streams. It can also run the child under another user id or send its standard output to a
 * chosen file. The results are taken apart with `lines_of` and `fields_of` and compared field by
 * field, as sets, or as JSON. The tests cover the TSV rows, summaries, exclude rules, duplicates,
 * snapshots and comparisons, the CSV, table and scan-file exports, refusal to overwrite, failed
 * writes, and Ctrl+C partway through a walk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "temp_tree.h"

namespace {

// Splits on newlines with getline. A final newline adds no empty last line, but blank lines in
// between are kept, so the duplicate listing's blank separator shows up as "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits one TSV row on tabs. A tab inside a name arrives escaped as the two characters backslash
// and t, so it never splits a field. A trailing tab adds no empty last field, while an empty field
// in the middle or at the start is kept.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// Covers a pre-order walk, largest child first, path escaping and hard-link handling in the TSV.
// The expected root size is 510 = 300 + 200 + 10. The second name of the 300-byte file adds
// nothing to small/, which is why small/ reports 10.
TEST(ScanTool, WritesOneLinePerNodeInPreOrderLargestFirst) {
    TempDir d;
    make_dir(d / "small");
    make_dir(d / "big");
    make_file(d / "small/x", 10, 10);
    // A tab in the name must come out as backslash-t in the TSV path field, as checked for
    // rows[2].
    make_file(d / "big/tab\there", 300, 300);
    // Both a newline and a trailing backslash: expected as backslash-n and a doubled backslash, so
    // that every row stays on one line.
    make_file(d / "big/new\nline\\", 200, 200);
    make_hard_link(d / "big/tab\there", d / "small/zz");
    // The first timespec is the access time and the second the modification time. Field 6 of x's
    // row must echo the modification seconds back.
    const timespec t[2] = {{0, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d / "small/x").c_str(), t, 0), 0);
    const std::string tsv = d / "out.tsv";
    TempDir out_dir;
    // The TSV goes into a separate temporary folder so that it is not scanned as part of d.
    const auto r = run_program({OMBREL_SCAN_TOOL, "--engine", "walk", "--tsv", out_dir / "o.tsv", d.path});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind at position 0 is a starts-with test. The count of 4 files includes the hard link's
    // second name.
    EXPECT_EQ(r.out.rfind(d.path + ": 510 B, 4 files, scanned in ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s (directory walk), memory "), std::string::npos) << r.out;

    const auto lines = lines_of(read_file(out_dir / "o.tsv"));
    // Seven rows: root, big, its two files, small, zz and x.
    ASSERT_EQ(lines.size(), 7u);
    std::vector<std::vector<std::string>> rows;
    for (const auto& l : lines) rows.push_back(fields_of(l));
    // Fields used below: 0 path, 1 type, 2 size, 4 files, 5 folders, 6 modification time, 7 flags.
    // Every row must have all eight fields.
    for (const auto& row : rows) ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(rows[0][0], d.path);
    EXPECT_EQ(rows[0][1], "d");
    EXPECT_EQ(rows[0][2], "510");
    EXPECT_EQ(rows[0][4], "4");  // files
    EXPECT_EQ(rows[0][5], "2");  // folders
    EXPECT_EQ(rows[0][7], "1");  // flags
    EXPECT_EQ(rows[1][0], d.path + "/big");
    EXPECT_EQ(rows[2][0], d.path + "/big/tab\\there");
    EXPECT_EQ(rows[2][1], "f");
    EXPECT_EQ(rows[2][2], "300");
    EXPECT_EQ(rows[3][0], d.path + "/big/new\\nline\\\\");
    EXPECT_EQ(rows[4][0], d.path + "/small");
    EXPECT_EQ(rows[4][2], "10");  // the second name's space counts at big/
    // Equal sizes have no defined order; the hard-link name is 300 B, x 10 B.
    EXPECT_EQ(rows[5][0], d.path + "/small/zz");
    // The second name of an already-seen file has type "l" and flag 8, instead of "f" and the full
    // size.
    EXPECT_EQ(rows[5][1], "l");
    EXPECT_EQ(rows[5][7], "8");
    EXPECT_EQ(rows[6][0], d.path + "/small/x");
    EXPECT_EQ(rows[6][6], "1600000000");
}

// A folder with mode 0 is reported with flags 3 and size 0, and its contents are left out.
TEST(ScanTool, UnreadableFolderIsFlaggedAndLeftOut) {
    TempDir d;
    make_dir(d / "open");
    make_dir(d / "locked");
    make_file(d / "open/f", 100, 100);
    make_file(d / "locked/secret", 5000, 5000);
    ASSERT_EQ(chmod((d / "locked").c_str(), 0), 0);
    TempDir out_dir;
    // The output folder is opened to everyone, so the unprivileged child can create the TSV there.
    ASSERT_EQ(chmod(out_dir.path.c_str(), 0777), 0);
    // Root reads every folder; drop to nobody in the child so permissions count.
    // The build folder may sit where nobody cannot reach, so run a copy.
    const int uid = geteuid() == 0 ? 65534 : -1;
    const std::string tool = out_dir / "ombrel-scan";
    ASSERT_EQ(run_program({"cp", "--", OMBREL_SCAN_TOOL, tool}).status, 0);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    // Passing -1 as the uid leaves the child as the current user; 65534 is used only when the test
    // runs as root.
    const auto r = run_program({tool, "--tsv", out_dir / "o.tsv", d.path}, uid);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& l : lines_of(read_file(out_dir / "o.tsv"))) {
        auto f = fields_of(l);
        rows[f[0]] = f;
    }
    // Four rows: root, open, open/f and locked; nothing from inside locked.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[d / "locked"][7], "3");  // folder + unreadable
    EXPECT_EQ(rows[d / "locked"][2], "0");
    // The root's 100 bytes come from open/f alone; the 5000 locked bytes are not counted.
    EXPECT_EQ(rows[d.path][2], "100");
    EXPECT_EQ(rows[d.path][7], "1");
    EXPECT_FALSE(rows.contains(d / "locked/secret"));
}

// A tree short of some folders' contents says so in its summary, counting
// them wherever they are (a deleted one excepted: none here); a complete one
// says nothing of it.
TEST(ScanTool, SummaryCountsUnreadableFolders) {
    // Builds a nested-array scan file. It has a root "/r", a 5-byte file f, an empty folder a, and
    // b holding an empty folder c. The two arguments are spliced into a's and c's header objects.
    TempDir d;
    const auto scan_file = [](const char* a_flags, const char* c_flags) {
        return std::string("[1,2,{\"progname\":\"t\"},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":5},") +
               "[{\"name\":\"a\"" + a_flags + "}]," + "[{\"name\":\"b\"},[{\"name\":\"c\"" + c_flags + "}]]]]";
    };
    struct Case {
        const char* a_flags;
        const char* c_flags;
        const char* note;  // in the summary, or "" for none
    };
    // The first case marks both a and c: 2, counting c although it sits one level down under b.
    // The second marks only c: 1. The third marks neither: the summary must not mention
    // "unreadable" at all.
    for (const Case c : {Case{",\"read_error\":true", ",\"read_error\":true", "; unreadable folders: 2\n"},
                         Case{"", ",\"read_error\":true", "; unreadable folders: 1\n"}, Case{"", "", ""}}) {
        // The trunc flag makes each case rewrite the same scan.json from scratch.
        std::ofstream(d / "scan.json", std::ios::trunc) << scan_file(c.a_flags, c.c_flags);
        const auto r = run_program({OMBREL_SCAN_TOOL, "--open", d / "scan.json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the first line of stdout, the summary, is checked. The newline is appended so that
        // ends_with can test the note's own ending.
        const std::string summary = lines_of(r.out).at(0) + "\n";
        EXPECT_TRUE(summary.starts_with("/r: 5 B, 1 file, ")) << summary;
        if (*c.note) EXPECT_TRUE(summary.ends_with(c.note)) << summary;
        else EXPECT_EQ(summary.find("unreadable"), std::string::npos) << summary;
    }
}

// --io-threads changes how the folders are read, never what is reported.
TEST(ScanTool, IoThreadsGiveTheSameRows) {
    TempDir d;
    // Seven top-level folders receive 30 subfolders in turn (i % 7). Each subfolder holds a file x
    // of 100 + i bytes, so sizes run 100 to 129 and no two x files are equal.
    for (int k = 0; k < 7; ++k) make_dir(d / ("d" + std::to_string(k)));
    for (int i = 0; i < 30; ++i) {
        const std::string f = d / ("d" + std::to_string(i % 7) + "/" + std::to_string(i));
        make_dir(f);
        make_file(f + "/x", 100 + i, 100 + i);
    }
    // Two more names for d0/0/x (100 bytes) in other branches. They check that the choice of which
    // name keeps the space does not depend on the thread count.
    make_hard_link(d / "d0/0/x", d / "d6/6/second");
    make_hard_link(d / "d0/0/x", d / "d1/1/third");
    const auto rows = [&](std::vector<std::string> extra) {
        // "--tsv -" puts the rows on stdout, where they are read back.
        std::vector<std::string> argv{OMBREL_SCAN_TOOL, "--engine", "walk", "--tsv", "-"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(d.path);
        const auto r = run_program(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        // Children of equal size have no defined order: compare as sets.
        const auto lines = lines_of(r.out);
        return std::set<std::string>(lines.begin(), lines.end());
    };
    const auto expected = rows({});
    // 1 root + 7 top folders + 30 subfolders + 30 x files + 2 extra link names = 70 distinct rows.
    ASSERT_EQ(expected.size(), 1u + 7u + 30u + 30u + 2u);
    const auto has_row = [&](const std::string& start) {
        return std::any_of(expected.begin(), expected.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    // The name that sorts first as a path gets type "f". The other two get "l", yet still show 100
    // in the size field.
    EXPECT_TRUE(has_row(d / "d0/0/x\tf\t100\t"));  // the smallest path keeps the space
    EXPECT_TRUE(has_row(d / "d1/1/third\tl\t100\t"));
    EXPECT_TRUE(has_row(d / "d6/6/second\tl\t100\t"));
    // Values 0 to 256 are accepted; 257 is refused in ReportsFailures. Every accepted count must
    // give exactly the default run's rows.
    for (const char* n : {"0", "1", "4", "64", "256"}) EXPECT_EQ(rows({"--io-threads", n}), expected) << n;
}

// Status 1 means the run was tried and failed; status 2 means the command line was refused. In
// every case stdout stays empty and stderr contains the expected text.
TEST(ScanTool, ReportsFailures) {
    TempDir d;
    make_file(d / "file", 1, 1);
    // The list's second pattern is refused, so the error names the list file and the pattern.
    std::ofstream(d / "bad-list") << "*.o\nx//y\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{d / "missing"}, 1, "No such file or directory"},
        {{d / "file"}, 1, "not a folder"},
        {{"--engine", "mft", d.path}, 1, "not an NTFS volume"},
        {{}, 2, "usage: ombrel-scan"},
        {{"--engine", "fast", d.path}, 2, "usage: ombrel-scan"},
        {{"--bogus", d.path}, 2, "usage: ombrel-scan"},
        {{"--io-threads", "257", d.path}, 2, "usage: ombrel-scan"},
        {{"--io-threads", "-1", d.path}, 2, "usage: ombrel-scan"},
        {{"--io-threads", "many", d.path}, 2, "usage: ombrel-scan"},
        {{"--io-threads", d.path}, 2, "usage: ombrel-scan"},
        {{d.path, d.path}, 2, "usage: ombrel-scan"},
        // Exclude rules are checked before anything is scanned.
        {{"--exclude", "a**b", d.path}, 2, "ombrel-scan: exclude pattern \"a**b\": "},
        {{"--exclude", "*.o", "--exclude", "", d.path}, 2, "ombrel-scan: exclude pattern \"\": empty"},
        {{"--exclude-from", d / "no-list", d.path}, 2, "ombrel-scan: " + (d / "no-list") + ": No such file or directory"},
        {{"--exclude-from", d / "bad-list", d.path}, 2, "ombrel-scan: " + (d / "bad-list") + ": exclude pattern \"x//y\""},
        {{"--exclude-from", d.path, d.path}, 2, "ombrel-scan: " + d.path + ": Is a directory"},
        {{"--exclude", d.path}, 2, "usage: ombrel-scan"},
        {{"--exclude-from", d.path}, 2, "usage: ombrel-scan"},
        // An empty path is no path: never taken for an output not asked for.
        {{"--export-csv", "", d.path}, 2, "ombrel-scan: --export-csv needs a path, not an empty one\nusage: ombrel-scan"},
        {{"--tsv", "", d.path}, 2, "ombrel-scan: --tsv needs a path"},
        {{"--save-snapshot", "", d.path}, 2, "ombrel-scan: --save-snapshot needs a path"},
        {{"--export-scan", "", d.path}, 2, "ombrel-scan: --export-scan needs a path"},
        {{"--export-table", "", d.path}, 2, "ombrel-scan: --export-table needs a path"},
        {{"--compare", "", d.path}, 2, "ombrel-scan: --compare needs a path"},
        // Outputs that cannot be made are told before the scan.
        {{"--export-csv", d / "missing", d.path}, 1, "ombrel-scan: " + (d / "missing") + ": No such file or directory"},
        {{"--export-csv", d / "file", d.path}, 1, "ombrel-scan: " + (d / "file") + ": Not a directory"},
        {{"--export-table", d / "file", d.path}, 1, "ombrel-scan: " + (d / "file") + ": File exists"},
    };
    // Only a substring of stderr is matched, so the exact wording after the quoted part, such as
    // the reason "a**b" is refused, can vary.
    for (const auto& c : cases) {
        std::vector<std::string> argv{OMBREL_SCAN_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_program(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Failures must leave stdout empty, so nothing partial can be piped on as a result.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Valid rules from both options are taken; what they leave out is the walk's.
TEST(ScanTool, AcceptsExcludeOptions) {
    // Only x.o exists and nothing is listed, so the rows are not checked. The test proves only
    // that a comment line, a CRLF line, a blank line, a folder pattern, a list given twice and
    // --exclude-caches are all accepted.
    TempDir d;
    make_file(d / "x.o", 10, 10);
    std::ofstream(d / "list") << "# objects\n*.o\r\n\nbuild/\n";
    const auto r = run_program({OMBREL_SCAN_TOOL, "--exclude", "/cache/", "--exclude-from", d / "list",
                                "--exclude-from", d / "list", "--exclude-caches", d.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(d.path + ": "), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST(ScanTool, DuplicatesAndSnapshots) {
    TempDir d;
    make_file(d / "a", 10, 10);
    make_file(d / "b\tc", 10, 10);
    // Two 20000-byte files with no third argument to make_file, expected to form the larger
    // duplicate group.
    make_file(d / "x", 20000);
    make_file(d / "y", 20000);
    const auto dup = run_program({OMBREL_SCAN_TOOL, "--duplicates", d.path});
    ASSERT_EQ(dup.status, 0) << dup.err;
    // Only the rows on stdout, so they can be piped on; the summary on stderr.
    auto lines = lines_of(dup.out);
    // Six lines: the 20000-byte pair, a blank line, the 10-byte pair, then the totals line. Within
    // a group the order is not fixed, hence the set comparisons.
    ASSERT_EQ(lines.size(), 6u) << dup.out;  // 2 + blank + 2, totals
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.begin() + 2),
              (std::set<std::string>{d / "x", d / "y"}));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(std::set<std::string>(lines.begin() + 3, lines.begin() + 5),
              (std::set<std::string>{d / "a", d / "b\\tc"}));
    EXPECT_EQ(lines[5], "groups: 2, skipped: 0, hard links skipped: 0");
    // 2 * 20000 + 2 * 10 = 40020 bytes; divided by 1024 that is 39.08, shown as 39.1 KB.
    EXPECT_NE(dup.err.find(d.path + ": 39.1 KB, 4 files"), std::string::npos) << dup.err;

    TempDir out;
    const auto save = run_program({OMBREL_SCAN_TOOL, "--save-snapshot", out / "s.json", d.path});
    ASSERT_EQ(save.status, 0) << save.err;
    // On success the snapshot's path is the last stdout line.
    EXPECT_EQ(lines_of(save.out).back(), out / "s.json");
    const auto again = run_program({OMBREL_SCAN_TOOL, "--save-snapshot", out / "s.json", d.path});
    EXPECT_EQ(again.status, 1);
    // The second save to the same name fails with exactly this one line and leaves the first
    // snapshot in place.
    EXPECT_EQ(again.err, "ombrel-scan: " + (out / "s.json") + ": File exists\n");

    make_file(d / "a", 15, 15);
    const auto cmp = run_program({OMBREL_SCAN_TOOL, "--compare", out / "s.json", d.path});
    ASSERT_EQ(cmp.status, 0) << cmp.err;
    // Columns are change kind, old size, new size, difference and path relative to the scanned
    // folder: 10 to 15 is +5.
    EXPECT_EQ(cmp.out, "modified\t10\t15\t5\ta\n");
    EXPECT_NE(cmp.err.find(d.path + ": "), std::string::npos) << cmp.err;
}

// Save, change, compare per folder: a file grown three folders deep, a folder
// removed with its files, a file new in a folder whose name needs escaping.
TEST(ScanTool, ComparesByFolder) {
    TempDir d;
    make_dir(d / "a");
    make_dir(d / "a/b");
    make_dir(d / "a/b/c");
    make_file(d / "a/b/c/grown.bin", 100, 100);
    make_file(d / "a/keep.txt", 10, 10);
    make_dir(d / "old");
    make_dir(d / "old/sub");
    make_file(d / "old/x", 300, 300);
    make_file(d / "old/sub/y", 200, 200);
    TempDir out;
    ASSERT_EQ(run_program({OMBREL_SCAN_TOOL, "--save-snapshot", out / "s.json", d.path}).status, 0);
    make_file(d / "a/b/c/grown.bin", 150, 150);
    std::filesystem::remove_all(d / "old");
    make_dir(d / "n\tew");
    make_file(d / "n\tew/new.txt", 40, 40);

    // Root: net -410 = +50 grown + 40 new - 500 removed (300 + 200). Then 40 bytes added, 500
    // removed, 1 file added, 2 removed and 1 modified.
    const std::string root_line = "-410\t40\t500\t1\t2\t1\t" + d.path;
    // The new folder's tab is escaped in its path; it has 40 bytes and one file added.
    const std::string esc_new = "40\t40\t0\t1\t0\t0\t" + d.path + "/n\\tew";
    const struct {
        std::vector<std::string> depth;
        std::vector<std::string> lines;
    } cases[] = {
        {{},
         {root_line, "50\t0\t0\t0\t0\t1\t" + (d / "a"), "50\t0\t0\t0\t0\t1\t" + (d / "a/b"),
          "50\t0\t0\t0\t0\t1\t" + (d / "a/b/c"), esc_new}},
        {{"--depth", "1"}, {root_line, "50\t0\t0\t0\t0\t1\t" + (d / "a"), esc_new}},
        {{"--depth", "0"}, {root_line}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{OMBREL_SCAN_TOOL, "--compare", out / "s.json", "--by-folder"};
        argv.insert(argv.end(), c.depth.begin(), c.depth.end());
        argv.push_back(d.path);
        const auto r = run_program(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.out), c.lines);
    }

    TempDir other;
    // A snapshot of d compared against another folder must fail with status 1 and print nothing.
    const auto foreign = run_program({OMBREL_SCAN_TOOL, "--compare", out / "s.json", "--by-folder", other.path});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_TRUE(lines_of(foreign.err).back().starts_with("ombrel-scan: " + out / "s.json" +
                                                         ": Snapshots must describe the same folder; this one is of "))
        << foreign.err;
    EXPECT_EQ(foreign.out, "");
    // --by-folder without --compare is a usage error, as is a --depth that is not a number.
    const auto no_compare = run_program({OMBREL_SCAN_TOOL, "--by-folder", d.path});
    EXPECT_EQ(no_compare.status, 2);
    const auto bad_depth = run_program({OMBREL_SCAN_TOOL, "--compare", out / "s.json", "--by-folder", "--depth", "x", d.path});
    EXPECT_EQ(bad_depth.status, 2);

    // A snapshot of the same folder claiming two files of 2^63 - 1 bytes
    // that are gone now: a loss of 2^64 - 2 bytes, which no change can hold,
    // so the comparison is refused rather than printed wrapped.
    const std::string saved = read_file(out / "s.json");
    // The forged copy keeps everything before "files":{ and replaces the rest. This assumes files
    // is the snapshot's last member, so the appended text closes both the files object and the
    // outer object.
    const std::size_t files_at = saved.find("\"files\":{");
    ASSERT_NE(files_at, std::string::npos) << saved;
    const std::string forged_path = out / "forged.json";
    {
        const std::string forged = saved.substr(0, files_at) +
                                   "\"files\":{\"old/x\":{\"size\":9223372036854775807,\"modified\":1},"
                                   "\"old/y\":{\"size\":9223372036854775807,\"modified\":1}}}";
        // O_EXCL makes the write fail rather than reuse a file that is already there.
        const int fd = open(forged_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, forged.data(), forged.size()), static_cast<ssize_t>(forged.size()));
        close(fd);
    }
    // Both comparison modes must refuse the sum with the same message and print nothing on stdout.
    for (const bool by_folder : {true, false}) {
        std::vector<std::string> argv{OMBREL_SCAN_TOOL, "--compare", forged_path};
        if (by_folder) argv.push_back("--by-folder");
        argv.push_back(d.path);
        const auto forged = run_program(argv);
        EXPECT_EQ(forged.status, 1) << forged.out;
        EXPECT_EQ(lines_of(forged.err).back(),
                  "ombrel-scan: " + forged_path + ": Snapshot sizes add up to more than 2^63 - 1 bytes");
        EXPECT_EQ(forged.out, "");
    }
}

// A scan file exported before the changes compares as a snapshot would:
// plain and zstd-compressed alike, and only against the folder it describes.
TEST(ScanTool, ComparesWithAnExportedScanFile) {
    TempDir d;
    make_dir(d / "sub");
    make_file(d / "grows", 100, 100);
    make_file(d / "same", 50, 50);
    make_file(d / "sub/gone", 300, 300);
    TempDir out;
    // The name's .zst ending alone decides whether the export is compressed; the other arguments
    // are the same.
    for (const char* name : {"old.json", "old.json.zst"}) {
        const auto r = run_program({OMBREL_SCAN_TOOL, "--export-scan", out / name, d.path});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Checks the compressed export's leading bytes, so that it is not a plain copy under another
    // name.
    ASSERT_TRUE(read_file(out / "old.json.zst").starts_with("\x28\xb5\x2f\xfd"));
    make_file(d / "grows", 160, 160);
    std::filesystem::remove(d / "sub/gone");
    make_file(d / "sub/new", 40, 40);

    // The expected changes: grows +60 (100 to 160), sub/gone -300 and sub/new +40. same.json does
    // not appear, since same did not change. Order is not fixed, so they are compared as a set.
    const std::set<std::string> changes{"modified\t100\t160\t60\tgrows", "removed\t300\t0\t-300\tsub/gone",
                                        "added\t0\t40\t40\tsub/new"};
    for (const char* name : {"old.json", "old.json.zst"}) {
        const auto r = run_program({OMBREL_SCAN_TOOL, "--compare", out / name, d.path});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const auto lines = lines_of(r.out);
        // The size check also catches duplicate lines, which a set comparison alone would hide.
        EXPECT_EQ(lines.size(), changes.size()) << r.out;
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), changes) << name;
    }

    TempDir other;
    const auto foreign = run_program({OMBREL_SCAN_TOOL, "--compare", out / "old.json.zst", other.path});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_TRUE(lines_of(foreign.err).back().starts_with("ombrel-scan: " + out / "old.json.zst" +
                                                         ": Snapshots must describe the same folder; this one is of "))
        << foreign.err;
    EXPECT_EQ(foreign.out, "");
}

// Output cut short must never pass for a whole answer.
TEST(ScanTool, FailedWritesEndInAnError) {
    // /dev/full takes opens but fails every write with ENOSPC; the test is skipped where it cannot
    // be written.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TempDir d;
    // Three thousand files give every mode many rows to write into the failing stream.
    for (int i = 0; i < 3000; ++i) make_file(d / ("f" + std::to_string(i)), 10, 10);
    TempDir out;
    ASSERT_EQ(run_program({OMBREL_SCAN_TOOL, "--save-snapshot", out / "s.json", d.path}).status, 0);
    // Changing f0 after the snapshot gives both compare modes at least one line to print.
    make_file(d / "f0", 15, 15);
    const std::vector<std::vector<std::string>> cases = {
        {d.path},
        {"--tsv", "-", d.path},
        {"--tsv", "/dev/full", d.path},
        {"--duplicates", d.path},
        {"--compare", out / "s.json", d.path},
        {"--compare", out / "s.json", "--by-folder", d.path},
        {"--save-snapshot", out / "t.json", d.path},
    };
    for (const auto& args : cases) {
        std::vector<std::string> argv{OMBREL_SCAN_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        // The third argument sends the child's standard output to /dev/full.
        const auto r = run_program(argv, -1, "/dev/full");
        EXPECT_EQ(r.status, 1) << args.front() << ": " << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << args.front() << ": " << r.err;
    }
}

// The window's folder export, headless: same file, same name.
TEST(ScanTool, ExportsTheFolderCsv) {
    TempDir d;
    make_dir(d / "tree");
    make_dir(d / "tree/sub");
    make_file(d / "tree/sub/small", 5, 5);
    make_file(d / "tree/big", 10, 10);
    TempDir out;
    const auto items = run_program({OMBREL_SCAN_TOOL, "--export-csv", out.path, d / "tree"});
    ASSERT_EQ(items.status, 0) << items.err;
    const std::string file = lines_of(items.out).back();  // after the summary
    EXPECT_TRUE(file.starts_with(out.path + "/ombrel-disk-"));
    EXPECT_NE(file.find("-items-"), std::string::npos) << file;
    // The CSV opens with a UTF-8 byte order mark and uses CRLF line ends. Paths are quoted, and
    // rows follow a pre-order walk with the larger sibling first: big (10) before sub (5). The
    // Files column counts files below a folder, and 1 for a file.
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBFPath,Type,Size (bytes),Files\r\n\"" + (d / "tree") + "\",Folders,15,2\r\n\"" +
                                   (d / "tree/big") + "\",Files,10,1\r\n\"" + (d / "tree/sub") + "\",Folders,5,1\r\n\"" +
                                   (d / "tree/sub/small") + "\",Files,5,1\r\n");
    const auto folders = run_program({OMBREL_SCAN_TOOL, "--export-csv", out.path, "--folders-only", d / "tree"});
    ASSERT_EQ(folders.status, 0) << folders.err;
    // --folders-only switches the "-items-" part of the name to "-folders-".
    EXPECT_NE(folders.out.find("-folders-"), std::string::npos) << folders.out;
    const auto nowhere = run_program({OMBREL_SCAN_TOOL, "--export-csv", d / "missing", d / "tree"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("No such file or directory"), std::string::npos) << nowhere.err;
}

// The export's name is made up from the folder and the time: links planted
// at it for every second around the run are passed over, and what they point
// at stays as it was.
TEST(ScanTool, FolderCsvPassesOverLinksPlantedAtItsName) {
    TempDir d;
    make_dir(d / "tree");
    make_file(d / "tree/f", 5, 5);
    TempDir out;
    TempDir elsewhere;
    make_file(elsewhere / "secret", 6, 6);
    const std::time_t now = std::time(nullptr);
    // Plants a link at every name the export could take, from two seconds before the run to a
    // minute after, so whatever second the tool stamps, the plain name is already taken.
    for (std::time_t t = now - 2; t < now + 60; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        // The stamp format matches the name pattern checked below; it uses local time, as
        // localtime_r gives.
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        make_symlink(elsewhere / "secret", out / ("ombrel-disk-tree-items-" + std::string(stamp) + ".csv"));
    }
    const auto r = run_program({OMBREL_SCAN_TOOL, "--export-csv", out.path, d / "tree"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = lines_of(r.out).back();
    // With the plain name taken by a link, the tool falls back to the " (2)" suffix instead of
    // following the link.
    EXPECT_TRUE(file.starts_with(out / "ombrel-disk-tree-items-") && file.ends_with(" (2).csv")) << file;
    struct stat st {};
    // lstat, not stat, so the result describes the path itself and a link that merely points at a
    // regular file would fail.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(read_file(file).starts_with("\xEF\xBB\xBFPath,Type,Size (bytes),Files\r\n"));
    // make_file fills files with 'x'. The target still reading six of them shows the export never
    // wrote through a link.
    EXPECT_EQ(read_file(elsewhere / "secret"), std::string(6, 'x'));
}

// --tsv names a file of the user's: one there already, or a link planted
// there, is refused before the scan and left as it was; a new file, a device
// and a pipe are written.
TEST(ScanTool, TsvNeverReplacesAFile) {
    TempDir d;
    make_file(d / "f", 7, 7);
    TempDir out;
    TempDir elsewhere;
    make_file(out / "taken.tsv", 3, 3);
    make_file(elsewhere / "target", 3, 3);
    make_symlink(elsewhere / "target", out / "link.tsv");
    for (const char* name : {"taken.tsv", "link.tsv"}) {
        // Both a regular file and a symlink at the --tsv path are refused with status 1 and no
        // stdout output.
        const auto r = run_program({OMBREL_SCAN_TOOL, "--tsv", out / name, d.path});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "ombrel-scan: " + (out / name) + ": File exists\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(out / "taken.tsv"), "xxx");
    EXPECT_EQ(read_file(elsewhere / "target"), "xxx");
    const auto made = run_program({OMBREL_SCAN_TOOL, "--tsv", out / "new.tsv", d.path});
    ASSERT_EQ(made.status, 0) << made.err;
    // Two rows: the root and its file f.
    EXPECT_EQ(lines_of(read_file(out / "new.tsv")).size(), 2u);
    // A device is written even though it already exists, unlike a regular file.
    EXPECT_EQ(run_program({OMBREL_SCAN_TOOL, "--tsv", "/dev/null", d.path}).status, 0);
}

// Output cut short (here by a file size limit, a full disk for one process)
// ends in the reason, and the file it was going into is removed.
TEST(ScanTool, FailedOutputLeavesNoFile) {
    // prlimit runs the tool under a 4096-byte file size limit. Writes past it fail with EFBIG, and
    // the test is skipped where prlimit is absent.
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
    TempDir d;
    for (int i = 0; i < 3000; ++i) make_file(d / ("f" + std::to_string(i)), 10, 10);
    TempDir out;
    const std::vector<std::vector<std::string>> cases = {
        {"--export-csv", out.path},
        {"--tsv", out / "t.tsv"},
        {"--save-snapshot", out / "s.json"},
        {"--export-scan", out / "scan.json"},
        {"--export-table", out / "t.parquet", "--table-compression", "none"},
    };
    // Every output must fail with status 1 and the EFBIG message, and none of them may leave a
    // file behind in out.
    for (const auto& args : cases) {
        std::vector<std::string> argv{"/usr/bin/prlimit", "--fsize=4096", OMBREL_SCAN_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(d.path);
        const auto r = run_program(argv);
        EXPECT_EQ(r.status, 1) << args.front() << ": " << r.err;
        EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << args.front() << ": " << r.err;
        // For --export-csv the folder is passed and the tool picks the name, so an empty folder
        // means no file of any name was left.
        EXPECT_TRUE(std::filesystem::is_empty(out.path)) << args.front();
    }
}

TEST(ScanTool, ExportsTheTableToANewFileOnly) {
    TempDir d;
    make_dir(d / "tree");
    make_file(d / "tree/big.bin", 10, 10);
    const std::string table = d / "scan.parquet";
    const auto made = run_program({OMBREL_SCAN_TOOL, "--export-table", table, "--table-compression", "none", d / "tree"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(lines_of(made.out).back(), table);
    const std::string bytes = read_file(table);
    // A Parquet file starts and ends with the four bytes "PAR1".
    EXPECT_TRUE(bytes.starts_with("PAR1")) << bytes.size();
    EXPECT_TRUE(bytes.ends_with("PAR1")) << bytes.size();
    // Uncompressed, the machine's name and the file's path lie in the pages.
    char host[256] = {};
    // The buffer is one byte larger than the size passed, so the name stays terminated even if
    // gethostname fills its whole length.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_NE(bytes.find(host), std::string::npos) << host;
    EXPECT_NE(bytes.find(d / "tree/big.bin"), std::string::npos);

    const auto again = run_program({OMBREL_SCAN_TOOL, "--export-table", table, d / "tree"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("File exists"), std::string::npos) << again.err;
    // The refused second export leaves the first file byte for byte as it was.
    EXPECT_EQ(read_file(table), bytes);

    // lz4 is refused as a table compression, and --table-compression without --export-table is a
    // usage error; both give status 2.
    EXPECT_EQ(run_program({OMBREL_SCAN_TOOL, "--export-table", d / "x.parquet", "--table-compression", "lz4", d / "tree"}).status, 2);
    EXPECT_EQ(run_program({OMBREL_SCAN_TOOL, "--table-compression", "none", d / "tree"}).status, 2);
}

// The window's lists, headless: rows only on stdout, largest first.
TEST(ScanTool, ListsLargestSearchAndTypes) {
    // Total size is 5000 + 3 + 700 + 10 = 5713 bytes, the base for the --types percentages.
    TempDir d;
    make_dir(d / "a");
    make_file(d / "a/Movie.MP4", 5000, 5000);
    make_file(d / "mp4tools", 3, 3);
    make_file(d / "clip.mp4", 700, 700);
    make_file(d / "tab\there.txt", 10, 10);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--largest", "2"}, "5000\t" + (d / "a/Movie.MP4") + "\n700\t" + (d / "clip.mp4") + "\n"},
        {{"--search", "MP4"}, "5000\t" + (d / "a/Movie.MP4") + "\n700\t" + (d / "clip.mp4") + "\n3\t" + (d / "mp4tools") + "\n"},
        {{"--search", "*.mp4"}, "5000\t" + (d / "a/Movie.MP4") + "\n700\t" + (d / "clip.mp4") + "\n"},
        {{"--search", "mp4tools", "--exact"}, "3\t" + (d / "mp4tools") + "\n"},
        {{"--search", "tab?here*"}, "10\t" + (d / "tab\\there.txt") + "\n"},
        {{"--types"}, "mp4\t5700\t2\t99.8%\ntxt\t10\t1\t0.2%\n\t3\t1\t0.1%\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{OMBREL_SCAN_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(d.path);
        const auto r = run_program(argv);
        EXPECT_EQ(r.status, 0) << c.args.front() << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.front() << " " << c.args.back();
    }
}

}  // namespace

namespace {

// The locked folder is really unreadable here: the tool runs as nobody.
TEST(ScanTool, ExportScanWritesANewScanFileOnce) {
    TempDir d;
    make_dir(d / "open");
    make_dir(d / "locked");
    make_file(d / "open/f", 100, 100);
    make_file(d / "locked/secret", 5000, 5000);
    ASSERT_EQ(chmod((d / "locked").c_str(), 0), 0);
    TempDir out_dir;
    // As in UnreadableFolderIsFlaggedAndLeftOut, the output folder and a copied tool must be
    // reachable by the unprivileged user.
    ASSERT_EQ(chmod(out_dir.path.c_str(), 0777), 0);
    const int uid = geteuid() == 0 ? 65534 : -1;
    const std::string tool = out_dir / "ombrel-scan";
    ASSERT_EQ(run_program({"cp", "--", OMBREL_SCAN_TOOL, tool}).status, 0);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    const std::string path = out_dir / "scan.json";
    const auto r = run_program({tool, "--export-scan", path, d.path}, uid);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(path);
    // The scan file is a JSON array: two format numbers, a metadata object with progname and
    // progver, then the root folder as an array.
    const auto file = nlohmann::json::parse(text);
    EXPECT_EQ(file.at(2).at("progname"), "ombrel-disk");
    // The version must be the one the test was built with.
    EXPECT_EQ(file.at(2).at("progver"), OMBREL_VERSION);
    const auto& root = file.at(3);
    EXPECT_EQ(root.at(0).at("name"), d.path);
    std::map<std::string, nlohmann::json> folders;
    // Each child folder is an array whose first element is its header object. Files are plain
    // objects and are skipped here, since root[i].at(0) is only indexed into arrays.
    for (std::size_t i = 1; i < root.size(); ++i) folders[root[i].at(0).at("name")] = root[i];
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders["locked"].at(0).value("read_error", false), true);
    // The locked folder's array holds its header alone, with read_error set.
    EXPECT_EQ(folders["locked"].size(), 1u);  // nothing of what it holds
    EXPECT_FALSE(folders["open"].at(0).contains("read_error"));
    ASSERT_EQ(folders["open"].size(), 2u);
    // open holds its header and the one file f, with asize 100.
    EXPECT_EQ(folders["open"][1].at("asize"), 100);

    // A second export to the same name is refused before scanning, and the
    // first file stays as it was.
    const auto again = run_program({tool, "--export-scan", path, d.path}, uid);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(path + ": File exists"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(path), text);
}

TEST(ScanTool, ExportScanToStandardOutput) {
    TempDir d;
    make_file(d / "f", 700, 700);
    TempDir out_dir;
    const std::string taken = out_dir / "out.json";
    make_file(taken, 0);
    // Standard output goes to an existing empty file, which the export fills; a file named with
    // --export-scan itself would be refused.
    const auto r = run_program({OMBREL_SCAN_TOOL, "--export-scan", "-", d.path}, -1, taken);
    ASSERT_EQ(r.status, 0) << r.err;
    // The summary stays off the file's way.
    EXPECT_NE(r.err.find(d.path + ": 700 B, 1 file,"), std::string::npos) << r.err;
    const auto file = nlohmann::json::parse(read_file(taken));
    // Element 3 is the root folder's array; element 1 in it is its only file, f.
    EXPECT_EQ(file.at(3).at(1).at("asize"), 700);

    // Output cut short ends in the reason, never in success.
    const auto full = run_program({OMBREL_SCAN_TOOL, "--export-scan", "-", d.path}, -1, "/dev/full");
    EXPECT_EQ(full.status, 1);
    // The error names "standard output" rather than a path, followed by the system's text for
    // ENOSPC.
    EXPECT_NE(full.err.find("standard output: " + std::string(std::strerror(ENOSPC))), std::string::npos) << full.err;
    // Two whole outputs cannot share standard output.
    EXPECT_EQ(run_program({OMBREL_SCAN_TOOL, "--export-scan", "-", "--tsv", "-", d.path}).status, 2);
}

}  // namespace

namespace {

// Starts the tool with its output thrown away, interrupts it with Ctrl+C's
// signal once its walk has listed the scanned folder (the walk then holds a
// descriptor open for each of the hundreds of folders in it, waiting to be
// read), and returns its exit status.
int interrupted_mid_walk(std::vector<std::string> args) {
    // The argv pointers point into args' own strings, so args must outlive the posix_spawn call.
    // It does, being this function's parameter.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to /dev/null, so a child writing a great deal cannot block on a full pipe.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting errno; any failure reports -1, which
    // no exit status can equal.
    if (spawned != 0) return -1;
    // The number of entries in /proc/<pid>/fd is the child's count of open descriptors.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code ec;
        // Once the child has exited, listing its fd folder fails. The error code is then set and
        // the loop stops instead of waiting out the deadline.
        const auto open = std::distance(std::filesystem::directory_iterator(fds, ec), {});
        // 100 open descriptors means the walk has listed the top folder and holds many subfolders
        // waiting. The 20-second deadline keeps the test from hanging if that never happens.
        if (ec || open >= 100 || std::chrono::steady_clock::now() > deadline) break;
    }
    // SIGINT is what Ctrl+C sends. The caller expects exit status 130 from the tool's own
    // handling.
    kill(pid, SIGINT);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by the signal, rather than exiting, yields -1, so the caller's check for 130
    // fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ctrl+C ends the tool with status 130. With --keep-partial it still writes the
// TSV and the scan file it was asked for, holding what it had read: every
// folder's totals add up, and the folders never read are flagged (2 and 64 in
// the TSV, read_error in the scan file) with nothing below them. Without it,
// it writes neither.
TEST(ScanTool, CtrlCWritesWhatWasReadOnlyWhenAsked) {
    TempDir d;
    // Each of the 400 folders holds 80 files of 1 to 80 bytes, 3240 bytes per folder. The many
    // folders keep the walk busy long enough to be interrupted.
    for (int f = 0; f < 400; ++f) {
        const std::string folder = d / ("d" + std::to_string(f));
        make_dir(folder);
        for (int k = 0; k < 80; ++k) make_file(folder + "/f" + std::to_string(k), 1 + k, 0);
    }
    TempDir out;
    const std::string tsv = out / "partial.tsv", json = out / "partial.json";
    // One I/O thread slows the walk, so the interrupt lands while folders are still unread.
    ASSERT_EQ(interrupted_mid_walk({OMBREL_SCAN_TOOL, "--engine", "walk", "--io-threads", "1", "--keep-partial", "--tsv",
                                    tsv, "--export-scan", json, d.path}),
              130);
    struct Row {
        std::string type;
        std::uint64_t size, files, flags;
    };
    std::map<std::string, Row> rows;
    for (const std::string& line : lines_of(read_file(tsv))) {
        const auto f = fields_of(line);
        ASSERT_EQ(f.size(), 8u) << line;
        // Keeps, by path, the fields the checks below need: type, size, files and flags.
        rows[f[0]] = {f[1], std::stoull(f[2]), std::stoull(f[4]), std::stoull(f[7])};
    }
    ASSERT_TRUE(rows.contains(d.path));
    // Adds each row into the folder above it, found by cutting the path at its last '/'. A folder
    // adds its own file count and a file adds 1, so each folder's own row can be checked against
    // what its children sum to.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> held;  // size and files below each folder
    for (const auto& [path, row] : rows) {
        if (path == d.path) continue;
        auto& h = held[path.substr(0, path.rfind('/'))];
        h.first += row.size;
        h.second += row.type == "d" ? row.files : 1;
    }
    std::size_t unread = 0, read = 0;
    for (const auto& [path, row] : rows) {
        if (row.type != "d") continue;
        EXPECT_EQ(row.size, held[path].first) << path;
        EXPECT_EQ(row.files, held[path].second) << path;
        // Flag 64 marks a folder the walk never got to read. It must also carry 1 and 2, as in the
        // locked-folder tests, and have no rows below it.
        if (row.flags & 64) {
            ++unread;
            EXPECT_EQ(row.flags, 1u | 2u | 64u) << path;
            EXPECT_EQ(held[path].second, 0u) << path;
        } else if (path != d.path) {
            ++read;
            // A folder that was read must be complete, with all 80 of its files.
            EXPECT_EQ(row.files, 80u) << path;
        }
    }
    // Without any unread folder, the partial path would be untested.
    EXPECT_GT(unread, 0u) << "the walk ended before the interrupt";
    // Unread folders below do not mark the root itself; its flags stay at 1.
    EXPECT_EQ(rows[d.path].flags, 1u);
    const auto scan_file = nlohmann::json::parse(read_file(json));
    std::size_t read_errors = 0;
    for (std::size_t i = 1; i < scan_file.at(3).size(); ++i) {
        const auto& entry = scan_file.at(3)[i];
        // Only folder arrays can carry read_error in their header; the file objects at the same
        // level are skipped by the is_array check.
        if (entry.is_array() && entry.at(0).value("read_error", false)) ++read_errors;
    }
    // The scan file and the TSV, written from the same interrupted walk, must agree on how many
    // folders went unread.
    EXPECT_EQ(read_errors, unread);

    const std::string tsv2 = out / "none.tsv", json2 = out / "none.json";
    // The same interrupt without --keep-partial must exit 130 and create neither file.
    ASSERT_EQ(interrupted_mid_walk({OMBREL_SCAN_TOOL, "--engine", "walk", "--io-threads", "1", "--tsv", tsv2,
                                    "--export-scan", json2, d.path}),
              130);
    EXPECT_FALSE(std::filesystem::exists(tsv2));
    EXPECT_FALSE(std::filesystem::exists(json2));
    // Only a scan stops part way: a scan file read is not kept.
    EXPECT_EQ(run_program({OMBREL_SCAN_TOOL, "--keep-partial", "--open", json}).status, 2);
}

}  // namespace
