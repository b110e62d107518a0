#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "insights/folder_csv.h"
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
    const auto r = write_folder_csv(copy_subtree(s.tree, s.index, 0), out / "a.csv", false, csv_words());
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
    const auto r = write_folder_csv(copy_subtree(s.tree, s.index, 0, true), out / "f.csv", true, csv_words());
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
    const auto r = write_folder_csv(copy, out / "de.csv", false, csv_words());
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
        {"/", true, "ombrel-disk--folders-20250302-140509.csv"},
        {"C:\\", true, "ombrel-disk-C-folders-20250302-140509.csv"},
        {"My Photos", false, "ombrel-disk-My_Photos-items-20250302-140509.csv"},
        {"/home/ana/", true, "ombrel-disk-home_ana-folders-20250302-140509.csv"},
        {"...!!", false, "ombrel-disk--items-20250302-140509.csv"},
        {"相片 2024", false, "ombrel-disk-相片_2024-items-20250302-140509.csv"},
        {"Ⅻ½x\xFF", false, "ombrel-disk-Ⅻ½x-items-20250302-140509.csv"},  // numbers of other kinds; a bad byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_file_name(c.name, c.folders_only, "20250302-140509"), c.file) << c.name;
}

TEST_F(FolderCsv, WriteFailuresCarryTheSystemsReason) {
    set_current_language(Language::En);
    const Scan s = sample();
    if (access("/dev/full", W_OK) == 0) {
        // More than the 8 KiB buffer, so a write fails before the final flush too.
        Scan wide;
        wide.tree.push_node(NO_NODE, "/w", 0, 0, 0, NODE_DIR);
        for (int i = 0; i < 2000; ++i) wide.tree.push_node(0, "file" + std::to_string(i), 1, 1, 0, 0);
        wide.tree.aggregate();
        wide.index = ChildIndex::build(wide.tree);
        const auto full = write_folder_csv(copy_subtree(wide.tree, wide.index, 0), "/dev/full", false, csv_words());
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error(), "No space left on device");
    }
    const auto missing = write_folder_csv(copy_subtree(s.tree, s.index, 0), out / "no/such/dir.csv", false, csv_words());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
