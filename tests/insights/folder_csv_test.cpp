#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "insights/folder_csv.h"
#include "platform/fd.h"
#include "text/messages.h"
#include "../scanner/temp_tree.h"

namespace {

struct Scan {
    FileTree tree;
    ChildIndex index;
};

// /data (0) ┬ big.bin (1, 10)
//           ├ sub (2) ─ small "q".txt (3, 5)
//           ├ gone (4) ─ inside (5, 100)       deleted
//           └ link (6, 10)                      a second name of big.bin
Scan sample() {
    Scan s;
    FileTree& t = s.tree;
    t.push_node(NO_NODE, "/data", 0, 0, 0, NODE_DIR);
    t.push_node(0, "big.bin", 10, 4096, 0, 0);
    const NodeId sub = t.push_node(0, "sub", 0, 0, 0, NODE_DIR);
    t.push_node(sub, "small \"q\".txt", 5, 4096, 0, 0);
    const NodeId gone = t.push_node(0, "gone", 0, 0, 0, NODE_DIR);
    t.push_node(gone, "inside", 100, 4096, 0, 0);
    t.push_node(0, "link", 10, 4096, 0, NODE_HARDLINK);
    t.aggregate();
    t.mark_deleted(gone);
    s.index = ChildIndex::build(t);
    s.index.sort_all_by_size(t);
    return s;
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << at;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class FolderCsv : public ::testing::Test {
protected:
    void TearDown() override { set_current_language(Language::En); }
    TempDir out;
};

TEST_F(FolderCsv, EveryItemOfAFolderInPreOrder) {
    set_current_language(Language::En);
    const Scan s = sample();
    const auto r = write_folder_csv(copy_subtree(s.tree, s.index, 0), out.path, "a.csv", false, csv_words());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rows, 5u);
    EXPECT_EQ(r->path, out / "a.csv");
    const std::string text = read_file(out / "a.csv");
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(crlf_lines(text.substr(3)), (std::vector<std::string>{
                                              "Path,Type,Size (bytes),Files",
                                              "\"/data\",Folders,15,3",
                                              "\"/data/big.bin\",Files,10,1",
                                              "\"/data/link\",Files,10,1",
                                              "\"/data/sub\",Folders,5,1",
                                              "\"/data/sub/small \"\"q\"\".txt\",Files,5,1",
                                          }));
}

TEST_F(FolderCsv, FoldersOnlyKeepsTheirTotals) {
    set_current_language(Language::En);
    const Scan s = sample();
    const auto r = write_folder_csv(copy_subtree(s.tree, s.index, 0, true), out.path, "f.csv", true, csv_words());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rows, 2u);
    EXPECT_EQ(crlf_lines(read_file(out / "f.csv").substr(3)),
              (std::vector<std::string>{"Path,Type,Size (bytes),Files", "\"/data\",Folders,15,3",
                                        "\"/data/sub\",Folders,5,1"}));
}

TEST_F(FolderCsv, OneFolderIsNamedByItsPathAndWordsFollowTheLanguage) {
    set_current_language(Language::De);
    const Scan s = sample();
    const FileTree copy = copy_subtree(s.tree, s.index, 2);
    ASSERT_EQ(copy.node_count(), 2u);
    EXPECT_EQ(copy.name(0), "/data/sub");
    const auto r = write_folder_csv(copy, out.path, "de.csv", false, csv_words());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(crlf_lines(read_file(out / "de.csv").substr(3)),
              (std::vector<std::string>{"Pfad,Typ,Größe (Bytes),Dateien", "\"/data/sub\",Ordner,5,1",
                                        "\"/data/sub/small \"\"q\"\".txt\",Dateien,5,1"}));
    // A deleted folder exports nothing.
    EXPECT_EQ(copy_subtree(s.tree, s.index, 4).node_count(), 0u);
}

TEST_F(FolderCsv, FileNames) {
    const struct {
        const char* name;
        bool folders_only;
        const char* file;
    } cases[] = {
        {"/", true, "ombrel-disk-root-folders-20250302-140509.csv"},
        {"//", true, "ombrel-disk-root-folders-20250302-140509.csv"},
        {"C:\\", true, "ombrel-disk-C-folders-20250302-140509.csv"},
        {"My Photos", false, "ombrel-disk-My_Photos-items-20250302-140509.csv"},
        // A scanned path: its last component names the file.
        {"/home/ana/", true, "ombrel-disk-ana-folders-20250302-140509.csv"},
        {"/srv/backup/Photos 2024", false, "ombrel-disk-Photos_2024-items-20250302-140509.csv"},
        {"...!!", false, "ombrel-disk--items-20250302-140509.csv"},
        {"相片 2024", false, "ombrel-disk-相片_2024-items-20250302-140509.csv"},
        {"Ⅻ½x\xFF", false, "ombrel-disk-Ⅻ½x-items-20250302-140509.csv"},  // numbers of other kinds; a bad byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_file_name(c.name, c.folders_only, "20250302-140509"), c.file) << c.name;
}

// A long last component is cut, at a character boundary and without a
// trailing "_", so the name fits NAME_MAX with room for a counter; the file is
// really created, twice (the second under the counter), where the whole name
// would fail with "File name too long".
TEST_F(FolderCsv, LongNamesAreCutToFitTheFileSystem) {
    set_current_language(Language::En);
    const std::string long_ascii(250, 'a');
    std::string long_cjk;
    for (int i = 0; i < 84; ++i) long_cjk += "相";  // 252 bytes, 3 per character
    const struct {
        std::string path;
        std::string part;  // the name part kept
    } cases[] = {
        {"/" + std::string(100, 'x') + "/" + std::string(130, 'y'), std::string(130, 'y')},
        // 255 bytes less the fixed parts and the counter leave 210.
        {"/data/" + long_ascii, std::string(210, 'a')},
        // 209 bytes after the "x" hold 69 characters of 3 bytes: never half a character.
        {"/data/x" + long_cjk, "x" + long_cjk.substr(0, 69 * 3)},
        // The cut falls just after "_": it goes, as at the ends of any name part.
        {"/data/" + std::string(209, 'b') + " c" + long_ascii, std::string(209, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        const std::string name = export_file_name(c.path, false, "20250302-140509");
        EXPECT_EQ(name, "ombrel-disk-" + c.part + "-items-20250302-140509.csv");
        EXPECT_LE(numbered_name(name, FREE_NAME_TRIES).size(), std::size_t{NAME_MAX});
        FileTree t;
        t.push_node(NO_NODE, c.path, 0, 0, 0, NODE_DIR);
        t.push_node(0, "f", 1, 1, 0, 0);
        const ChildIndex index = ChildIndex::build(t);
        TempDir folder;
        for (const std::string& expected : {name, numbered_name(name, 2)}) {
            const auto r = write_folder_csv(copy_subtree(t, index, 0), folder.path, name, false, csv_words());
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->path, folder / expected);
        }
    }
}

// Whatever is at the name the export makes up stays as it was, a link's
// target above all; the export takes the first free name after it.
TEST_F(FolderCsv, TakenNamesArePassedOverNeverWrittenThrough) {
    set_current_language(Language::En);
    const Scan s = sample();
    TempDir elsewhere;
    make_file(elsewhere / "secret", 6, 6);
    const std::string secret = read_file(elsewhere / "secret");
    make_symlink(elsewhere / "secret", out / "a.csv");
    make_symlink(elsewhere / "not-yet", out / "a (2).csv");
    make_dir(out / "a (3).csv");
    make_file(out / "a (4).csv", 3, 3);
    const auto r = write_folder_csv(copy_subtree(s.tree, s.index, 0), out.path, "a.csv", false, csv_words());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path, out / "a (5).csv");
    EXPECT_TRUE(read_file(r->path).starts_with("\xEF\xBB\xBFPath,Type"));
    EXPECT_EQ(read_file(elsewhere / "secret"), secret);
    EXPECT_EQ(access((elsewhere / "not-yet").c_str(), F_OK), -1);
    EXPECT_EQ(read_file(out / "a (4).csv"), std::string(3, 'x'));
}

// The file says it is UTF-8: bytes that are not become U+FFFD. A path a
// spreadsheet would run as a formula (a scan file may name its root anything)
// starts with an apostrophe.
TEST_F(FolderCsv, CellsAreUtf8AndNeverFormulas) {
    set_current_language(Language::En);
    FileTree t;
    t.push_node(NO_NODE, "=HYPERLINK(\"http://x\")", 0, 0, 0, NODE_DIR);
    t.push_node(0, "bad\xFF\xFEname", 7, 7, 0, 0);
    t.push_node(0, "caf\xC3\xA9", 3, 3, 0, 0);
    t.aggregate();
    ChildIndex index = ChildIndex::build(t);
    index.sort_all_by_size(t);
    const auto r = write_folder_csv(copy_subtree(t, index, 0), out.path, "u.csv", false, csv_words());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(crlf_lines(read_file(r->path).substr(3)),
              (std::vector<std::string>{"Path,Type,Size (bytes),Files",
                                        "\"'=HYPERLINK(\"\"http://x\"\")\",Folders,10,2",
                                        "\"'=HYPERLINK(\"\"http://x\"\")/bad\xEF\xBF\xBD\xEF\xBF\xBDname\",Files,7,1",
                                        "\"'=HYPERLINK(\"\"http://x\"\")/caf\xC3\xA9\",Files,3,1"}));
}

// A write that fails (here past a file size limit, as on a full disk) ends
// the export with the system's reason and leaves no file behind.
TEST_F(FolderCsv, FailedWritesLeaveNoFile) {
    set_current_language(Language::En);
    const Scan s = sample();
    // More than the limit, so the final flush fails.
    Scan wide;
    wide.tree.push_node(NO_NODE, "/w", 0, 0, 0, NODE_DIR);
    for (int i = 0; i < 2000; ++i) wide.tree.push_node(0, "file" + std::to_string(i), 1, 1, 0, 0);
    wide.tree.aggregate();
    wide.index = ChildIndex::build(wide.tree);
    {
        const FileSizeLimit limit(4096);
        const auto full = write_folder_csv(copy_subtree(wide.tree, wide.index, 0), out.path, "w.csv", false, csv_words());
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error(), std::strerror(EFBIG));
    }
    EXPECT_EQ(access((out / "w.csv").c_str(), F_OK), -1);
    const auto missing = write_folder_csv(copy_subtree(s.tree, s.index, 0), out / "no/such", "dir.csv", false, csv_words());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
