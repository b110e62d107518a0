#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "insights/snapshot.h"
#include "../scanner/temp_tree.h"

namespace {

std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : "";
}

void write_text(const std::string& path, const std::string& text) {
    make_file(path, 0);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// root/ with files in odd places: the tree is built by hand, so only the root
// must exist on disk (for its canonical path).
FileTree sample_tree(const std::string& root) {
    FileTree t;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);  // 0
    t.push_node(0, "b", 0, 0, 0, NODE_DIR);         // 1
    t.push_node(0, "empty", 0, 0, 0, NODE_DIR);     // 2
    t.push_node(1, "q\"uote\\back", 7, 8, 1700000000, 0);
    t.push_node(1, "tab\there\x01", 1, 4096, 5, 0);
    t.push_node(0, "z-\xff-bad", 3, 0, 0, 0);
    t.push_node(0, "é文", 12, 4096, 42, 0);
    t.push_node(0, "a", 0, 0, 0, NODE_HARDLINK);
    t.aggregate();
    return t;
}

TEST(Snapshot, ExactBytes) {
    TempDir d;
    const FileTree t = sample_tree(d.path);
    auto snap = build_snapshot(t);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->root, real_path(d.path));
    snap->captured_at = 1234567890;
    snap->root = "/data/C:\\odd \"root\"";
    EXPECT_EQ(snapshot_json(*snap),
              "{\"version\":1,\"root\":\"/data/C:\\\\odd \\\"root\\\"\",\"captured_at\":1234567890,\"files\":{"
              "\"a\":{\"size\":0,\"modified\":0},"
              "\"b/q\\\"uote\\\\back\":{\"size\":7,\"modified\":1700000000},"
              "\"b/tab\\there\\u0001\":{\"size\":1,\"modified\":5},"
              "\"z-\xEF\xBF\xBD-bad\":{\"size\":3,\"modified\":0},"
              "\"\xC3\xA9\xE6\x96\x87\":{\"size\":12,\"modified\":42}}}");
}

TEST(Snapshot, SavedFileReadsBackAndIsNeverReplaced) {
    TempDir d;
    const FileTree t = sample_tree(d.path);
    TempDir out;
    const std::string file = out / "snap.json";
    auto saved = save_snapshot(t, file);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, file);
    const std::string first = read_file(file);
    auto back = parse_snapshot(first);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(snapshot_json(*back), first);
    EXPECT_EQ(back->files.size(), 5u);

    auto again = save_snapshot(t, file);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "File exists");
    EXPECT_EQ(read_file(file), first);
}

TEST(Snapshot, UnreadableFolderRefuses) {
    TempDir d;
    FileTree t = sample_tree(d.path);
    t.flags[2] |= NODE_UNREADABLE;
    TempDir out;
    const std::string msg = "Scan is incomplete or contains unreadable folders. Rescan an accessible folder first.";
    EXPECT_EQ(save_snapshot(t, out / "s.json").error(), msg);
    write_text(out / "old.json", "{\"version\":1,\"root\":\"/x\",\"captured_at\":0,\"files\":{}}");
    EXPECT_EQ(compare_with_snapshot(t, out / "old.json").error(), msg);
    EXPECT_EQ(build_snapshot(FileTree{}).error(), msg);
}

TEST(Snapshot, ReaderAcceptsBothFormsAndIgnoresUnknownMembers) {
    const auto obj = parse_snapshot(
        "{\"files\":{\"x/y\":{\"modified\":4,\"extra\":[1,{\"a\":null}],\"size\":3},\"a\":{\"size\":1,\"modified\":2}},"
        "\"note\":{\"deep\":[[true]]},\"captured_at\":9,\"root\":\"/r\",\"version\":1}");
    ASSERT_TRUE(obj) << obj.error();
    const auto arr = parse_snapshot("[1,\"/r\",9,{\"x/y\":[3,4],\"a\":[1,2,\"ignored\"]},\"ignored\"]");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(snapshot_json(*obj), snapshot_json(*arr));
    EXPECT_EQ(snapshot_json(*arr),
              "{\"version\":1,\"root\":\"/r\",\"captured_at\":9,\"files\":{\"a\":{\"size\":1,\"modified\":2},"
              "\"x/y\":{\"size\":3,\"modified\":4}}}");
}

// The compact form the program writes has a reader of its own; any other
// layout goes through the general one. Both must read the same text alike.
TEST(Snapshot, WrittenFormAndOtherLayoutsReadAlike) {
    const std::string compact =
        "{\"version\":1,\"root\":\"/r\\\\x\",\"captured_at\":18446744073709551615,\"files\":{"
        "\"a\\/b\\\"q\\u00e9\\ud83d\\udd0d\\t\":{\"size\":0,\"modified\":4294967295},"
        "\"z\":{\"size\":18446744073709551615,\"modified\":0}}}";
    std::string spaced;
    for (char c : compact) {
        spaced += c;
        if (c == ',' || c == '{') spaced += "\n  ";
    }
    const auto a = parse_snapshot(compact);
    const auto b = parse_snapshot(spaced);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(snapshot_json(*a), snapshot_json(*b));
    ASSERT_EQ(a->files.size(), 2u);
    EXPECT_EQ(a->key(a->files[0]), "a/b\"q\xC3\xA9\xF0\x9F\x94\x8D\t");
    EXPECT_EQ(a->root, "/r\\x");
    EXPECT_EQ(a->captured_at, 18446744073709551615ull);
    // Unsorted and repeated keys: sorted, and the later entry wins.
    const auto c = parse_snapshot(
        "{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{\"b\":{\"size\":1,\"modified\":1},"
        "\"a\":{\"size\":2,\"modified\":2},\"b\":{\"size\":3,\"modified\":3}}}");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(snapshot_json(*c), "{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{"
                                 "\"a\":{\"size\":2,\"modified\":2},\"b\":{\"size\":3,\"modified\":3}}}");
    // What neither may accept: raw invalid UTF-8, a leading zero, a fraction, a lone surrogate.
    for (const std::string bad : {"\xff", "\\udc00"}) {
        const auto r = parse_snapshot("{\"version\":1,\"root\":\"/r" + bad +
                                      "\",\"captured_at\":0,\"files\":{}}");
        EXPECT_FALSE(r) << bad;
    }
    EXPECT_FALSE(parse_snapshot("{\"version\":01,\"root\":\"/r\",\"captured_at\":0,\"files\":{}}"));
    EXPECT_FALSE(parse_snapshot("{\"version\":1.0,\"root\":\"/r\",\"captured_at\":0,\"files\":{}}"));
}

// The worked example of docs/snapshot-format.md, in both forms.
TEST(Snapshot, DocumentedExampleRoundTrips) {
    const std::string object =
        "{\"version\":1,\"root\":\"/home/ana/photos\",\"captured_at\":1725192000,\"files\":{"
        "\"2024/beach.jpg\":{\"size\":1843200,\"modified\":1719828000},"
        "\"notes \\\"draft\\\".txt\":{\"size\":12,\"modified\":86400}}}";
    const std::string array =
        "[1,\"/home/ana/photos\",1725192000,{\"2024/beach.jpg\":[1843200,1719828000],"
        "\"notes \\\"draft\\\".txt\":[12,86400]}]";
    const auto a = parse_snapshot(object);
    const auto b = parse_snapshot(array);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(snapshot_json(*a), object);
    EXPECT_EQ(snapshot_json(*b), object);
}

TEST(Snapshot, ReaderRefusesWhatItCannotTrust) {
    const std::string invalid = "Unsupported or invalid snapshot";
    const auto doc = [](const std::string& version, const std::string& root, const std::string& key) {
        return "{\"version\":" + version + ",\"root\":\"" + root + "\",\"captured_at\":0,\"files\":{\"" + key +
               "\":{\"size\":1,\"modified\":1}}}";
    };
    const struct {
        std::string json;
        std::string error;  // the whole message, or a part of it
    } cases[] = {
        {doc("2", "/r", "a"), invalid},
        {doc("1", "", "a"), invalid},
        {doc("1", "/r", "a/../b"), invalid},
        {doc("1", "/r", "./a"), invalid},
        {doc("1", "/r", "C:/x"), invalid},
        {doc("1", "/r", "/abs"), invalid},
        {doc("1", "/r", ""), invalid},
        {doc("\"1\"", "/r", "a"), "\"version\" must be a number"},
        {doc("-1", "/r", "a"), "\"version\" must be a number"},
        {doc("4294967296", "/r", "a"), "out of range"},
        {"{\"version\":1,\"root\":\"/r\",\"files\":{}}", "captured_at"},
        {"{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{\"a\":{\"size\":1}}}", "modified"},
        {"{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":[]}", "\"files\" must be an object"},
        {"{\"version\":1,", "parse_error"},
        {"42", "must be an object or an array"},
    };
    for (const auto& c : cases) {
        const auto r = parse_snapshot(c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << " gave " << r.error();
    }
    // A key that is a valid Linux name with a colon or backslash inside is fine.
    EXPECT_TRUE(parse_snapshot(doc("1", "/r", "dir/a:b\\\\c")));
}

TEST(Snapshot, CompareReportsChangesLargestFirst) {
    TempDir d;
    TempDir out;
    const auto tree_with = [&](std::initializer_list<std::tuple<const char*, std::uint64_t, std::uint32_t>> files) {
        FileTree t;
        t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
        for (const auto& [name, size, time] : files) t.push_node(0, name, size, size, time, 0);
        t.aggregate();
        return t;
    };
    const FileTree before = tree_with({{"same", 10, 1}, {"touched", 50, 1}, {"grown", 100, 1},
                                       {"removed", 30, 1}, {"shrunk", 500, 1}});
    ASSERT_TRUE(save_snapshot(before, out / "s.json"));
    auto self = compare_with_snapshot(before, out / "s.json");
    ASSERT_TRUE(self) << self.error();
    EXPECT_TRUE(self->empty());

    const FileTree after = tree_with({{"same", 10, 1}, {"touched", 50, 2}, {"grown", 130, 1},
                                      {"added", 30, 1}, {"shrunk", 400, 1}});
    auto rows = compare_with_snapshot(after, out / "s.json");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 5u);
    const auto row = [&](std::size_t i) {
        const DiffRow& r = (*rows)[i];
        return r.change + " " + r.path + " " + std::to_string(r.before) + " " + std::to_string(r.after) + " " +
               std::to_string(static_cast<long long>(r.delta));
    };
    EXPECT_EQ(row(0), "modified shrunk 500 400 -100");
    EXPECT_EQ(row(1), "added added 0 30 30");      // |30| ties: paths ascending
    EXPECT_EQ(row(2), "modified grown 100 130 30");
    EXPECT_EQ(row(3), "removed removed 30 0 -30");
    EXPECT_EQ(row(4), "modified touched 50 50 0");  // time only: last
}

TEST(Snapshot, RootsDifferingOnlyInLetterCaseMatch) {
    TempDir d;
    TempDir out;
    const FileTree t = sample_tree(d.path);
    auto snap = build_snapshot(t);
    ASSERT_TRUE(snap);
    std::string upper = snap->root;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, snap->root);
    snap->root = upper;
    write_text(out / "upper.json", snapshot_json(*snap));
    auto rows = compare_with_snapshot(t, out / "upper.json");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_TRUE(rows->empty());

    snap->root = "/elsewhere";
    write_text(out / "other.json", snapshot_json(*snap));
    EXPECT_EQ(compare_with_snapshot(t, out / "other.json").error(), "Snapshots must describe the same folder");
}

TEST(Snapshot, CompareRefusesOversizedAndMissingFiles) {
    TempDir d;
    TempDir out;
    const FileTree t = sample_tree(d.path);
    make_file(out / "huge.json", MAX_SNAPSHOT_BYTES + 1);
    EXPECT_EQ(compare_with_snapshot(t, out / "huge.json").error(), "Snapshot is too large (512 MiB limit)");
    EXPECT_EQ(compare_with_snapshot(t, out / "missing.json").error(), "No such file or directory");
    FileTree gone = sample_tree(d / "not-there");
    EXPECT_EQ(build_snapshot(gone).error(), "No such file or directory");
}

}  // namespace
