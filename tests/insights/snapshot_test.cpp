#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "insights/snapshot.h"
#include "insights/snapshot_json.h"
#include "insights/scan_file_writer.h"
#include "model/child_index.h"
#include "platform/stream_out.h"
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
              "\"z-\\u0000ff-bad\":{\"size\":3,\"modified\":0},"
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
    EXPECT_EQ(again.error(), file + ": File exists");
    EXPECT_EQ(read_file(file), first);

    // A name the program made up: the next free one, a link at the name (and
    // what it points at) left alone.
    TempDir elsewhere;
    make_file(elsewhere / "target", 4, 4);
    make_symlink(elsewhere / "target", out / "snap (2).json");
    auto next = save_snapshot(t, file, NameTaken::NextFree);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, out / "snap (3).json");
    EXPECT_TRUE(parse_snapshot(read_file(*next)));
    EXPECT_EQ(read_file(elsewhere / "target"), std::string(4, 'x'));
    EXPECT_EQ(read_file(file), first);
    // Typed, a link at the path is refused too, never followed.
    auto through_link = save_snapshot(t, out / "snap (2).json");
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error(), out / "snap (2).json: File exists");
    EXPECT_EQ(read_file(elsewhere / "target"), std::string(4, 'x'));
    // A folder typed where a file was meant says so.
    auto into_folder = save_snapshot(t, elsewhere.path);
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), elsewhere.path + ": Is a directory");
}

// A folder that could not be read is saved as unknown, never as empty: in a
// comparison nothing below a path unreadable in either scan is added or
// removed, while the rest of the tree still compares. Only a scan whose own
// folder could not be read has nothing to save.
TEST(Snapshot, UnreadableFoldersAreUnknownNeverEmpty) {
    TempDir d;
    TempDir out;
    // home/{docs/{a,b}, cache/{c}, top}: `locked` names the folder the scan could not read.
    const auto home = [&](const char* locked, std::uint64_t top_size) {
        FileTree t;
        t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
        const NodeId docs = t.push_node(0, "docs", 0, 0, 0, NODE_DIR);
        const NodeId cache = t.push_node(0, "cache", 0, 0, 0, NODE_DIR);
        for (const NodeId folder : {docs, cache})
            if (locked && t.name(folder) == locked) t.flags[folder] |= NODE_UNREADABLE;
        if (!(t.flags[docs] & NODE_UNREADABLE)) {
            t.push_node(docs, "a", 10, 10, 1, 0);
            t.push_node(docs, "b", 20, 20, 1, 0);
        }
        if (!(t.flags[cache] & NODE_UNREADABLE)) t.push_node(cache, "c", 30, 30, 1, 0);
        t.push_node(0, "top", top_size, top_size, 1, 0);
        t.aggregate();
        return t;
    };
    struct Case {
        const char* saved_locked;
        const char* now_locked;
        std::vector<std::string> rows;  // change and path, largest first
        std::size_t unknown;            // paths either side could not know, each once
    };
    const Case cases[] = {
        {nullptr, nullptr, {"modified top"}, 0},
        {"docs", nullptr, {"modified top"}, 1},      // docs/a and docs/b are not "added"
        {nullptr, "docs", {"modified top"}, 1},      // nor "removed"
        {"docs", "docs", {"modified top"}, 1},
        {"docs", "cache", {"modified top"}, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = out / ("s" + std::to_string(n++) + ".json");
        auto saved = save_snapshot(home(c.saved_locked, 5), file);
        ASSERT_TRUE(saved) << saved.error();
        const std::string json = read_file(file);
        if (c.saved_locked) {
            EXPECT_NE(json.find(std::string(",\"unknown\":[\"") + c.saved_locked + "\"]}"), std::string::npos) << json;
            const auto parsed = parse_snapshot(" " + json);  // the general reader as well
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(parsed->unknown, std::vector<std::string>{c.saved_locked});
        } else {
            EXPECT_EQ(json.find("unknown"), std::string::npos) << json;
        }
        JobProgress progress;
        std::size_t unknown = 99;
        auto rows = compare_with_snapshot(home(c.now_locked, 7), file, progress, &unknown);
        ASSERT_TRUE(rows) << rows.error();
        EXPECT_EQ(unknown, c.unknown);
        std::vector<std::string> got;
        for (const DiffRow& r : *rows) got.push_back(std::string(change_name(r.change)) + " " + r.path);
        EXPECT_EQ(got, c.rows) << (c.saved_locked ? c.saved_locked : "-") << " / " << (c.now_locked ? c.now_locked : "-");
    }
    // A file that really went is still seen beside an unreadable folder.
    FileTree gone = home("cache", 5);
    gone.mark_deleted(static_cast<NodeId>(gone.node_count() - 1));
    auto rows = compare_with_snapshot(gone, out / "s0.json");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].change, Change::Removed);
    EXPECT_EQ((*rows)[0].path, "top");

    FileTree nothing = home(nullptr, 5);
    nothing.flags[0] |= NODE_UNREADABLE;
    const std::string msg = "The scanned folder could not be read. Rescan an accessible folder first.";
    EXPECT_EQ(save_snapshot(nothing, out / "none.json").error(), msg);
    EXPECT_EQ(compare_with_snapshot(nothing, out / "s0.json").error(), msg);
    EXPECT_EQ(build_snapshot(FileTree{}).error(), msg);
    // An unknown path is a relative path like a file's key.
    EXPECT_FALSE(parse_snapshot("{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{},\"unknown\":[\"../x\"]}"));
    EXPECT_FALSE(parse_snapshot("{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{},\"unknown\":{}}"));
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
        "\"z\":{\"size\":9223372036854775807,\"modified\":0}}}";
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
        {doc("1", "/r", "/abs"), invalid},
        {doc("1", "/r", ""), invalid},
        {doc("1", "/r", "a/./b"), invalid},
        {doc("1", "/r", "a/.."), invalid},
        // Escaped bytes are checked as the names they stand for.
        {doc("1", "/r", "\\u00002e\\u00002e/x"), invalid},
        {doc("1", "/r", "\\u00002fabs"), invalid},
        {doc("\"1\"", "/r", "a"), "\"version\" must be a number"},
        {doc("-1", "/r", "a"), "\"version\" must be a number"},
        {doc("4294967296", "/r", "a"), "out of range"},
        {"{\"version\":1,\"root\":\"/r\",\"files\":{}}", "captured_at"},
        {"{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{\"a\":{\"size\":1}}}", "modified"},
        {"{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":[]}", "\"files\" must be an object"},
        {"{\"version\":1,", "the text ends before the JSON does, at line 1, column 14"},
        {"42", "must be an object or an array"},
        // Where reading stopped, as an editor counts it: lines from 1, characters from 1.
        {"{\"version\":1,\n \"root\": x}", "not valid JSON at line 2, column 10"},
        {"{\"version\":1,\n\"root\":\"/é\", \"captured_at\":0,\"files\":{}}}", "not valid JSON at line 2, column 41"},
        {"{\"version\":\"1\"}", "type error: \"version\" must be a number, not string at line 1, column 14"},
        {"{\"version\":1,\"root\":\"/r\",\n\"captured_at\":0,\"files\":{\"a\":{\"size\":true,\"modified\":1}}}",
         "\"size\" must be a number, not boolean at line 2, column 41"},
    };
    for (const auto& c : cases) {
        const auto r = parse_snapshot(c.json);
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << " gave " << r.error();
        // The reader's own words, never the JSON library's.
        EXPECT_EQ(r.error().find("json.exception"), std::string::npos) << r.error();
        EXPECT_EQ(r.error().find("parse_error"), std::string::npos) << r.error();
    }
    // Colons and backslashes are name characters, also where a drive would sit.
    for (const std::string key : {"dir/a:b\\\\c", "C:/x", "c:", "c:x/y", "a/C:/b", "\\\\\\\\srv/x"}) {
        const auto r = parse_snapshot(doc("1", "/r", key));
        EXPECT_TRUE(r) << key << ": " << (r ? "" : r.error());
    }
}

TEST(Snapshot, SizesAddingUpPastWhatATotalHoldsAreRefused) {
    // Each size fits 64 bits, but a comparison sums them folder by folder:
    // a snapshot whose sizes add up past 2^63 - 1 is refused on reading, in
    // the compact form as in any other, and a key given twice counts once.
    const std::string max = "9223372036854775807", max_less_1 = "9223372036854775806";
    const auto compact = [](const std::vector<std::pair<std::string, std::string>>& files) {
        std::string json = "{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{";
        for (std::size_t i = 0; i < files.size(); ++i)
            json += (i ? "," : "") + ("\"" + files[i].first + "\":{\"size\":" + files[i].second + ",\"modified\":1}");
        return json + "}}";
    };
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        bool refused;
    } cases[] = {
        {{{"a", max}, {"b", "1"}}, true},
        {{{"a", max}, {"b", max}}, true},
        {{{"a", "18446744073709551615"}}, true},
        {{{"a", max_less_1}, {"b", "1"}}, false},
        {{{"a", max}, {"b", "0"}}, false},
        {{{"b", max}, {"a", "5"}, {"b", "1"}}, false},           // the later b wins
        {{{"b", "1"}, {"a", max_less_1}, {"b", "1"}}, false},    // and counts once
    };
    for (const auto& c : cases) {
        const std::string json = compact(c.files);
        for (const std::string& form : {json, " " + json}) {  // the fast reader, and the general one
            const auto r = parse_snapshot(form);
            EXPECT_EQ(!r, c.refused) << form;
            if (!r) {
                EXPECT_EQ(r.error(), "Snapshot sizes add up to more than 2^63 - 1 bytes") << form;
            }
        }
    }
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
        return std::string(change_name(r.change)) + " " + r.path + " " + std::to_string(r.before) + " " + std::to_string(r.after) + " " +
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
    EXPECT_EQ(compare_with_snapshot(t, out / "other.json").error(),
              out / "other.json" + ": Snapshots must describe the same folder; this one is of /elsewhere");
}

TEST(Snapshot, CompareRefusesOversizedAndMissingFiles) {
    TempDir d;
    TempDir out;
    const FileTree t = sample_tree(d.path);
    make_file(out / "huge.json", MAX_SNAPSHOT_BYTES + 1);
    EXPECT_EQ(compare_with_snapshot(t, out / "huge.json").error(), out / "huge.json" + ": Snapshot is too large (512 MiB limit)");
    EXPECT_EQ(compare_with_snapshot(t, out / "missing.json").error(), out / "missing.json" + ": No such file or directory");
    FileTree gone = sample_tree(d / "not-there");
    EXPECT_EQ(build_snapshot(gone).error(), "No such file or directory");
}

// A snapshot that cannot be read is named in the error, with where in it
// reading stopped; nothing of it is compared.
TEST(Snapshot, BrokenSnapshotErrorNamesTheFileAndThePosition) {
    TempDir d;
    TempDir out;
    const FileTree t = sample_tree(d.path);
    auto snap = build_snapshot(t);
    ASSERT_TRUE(snap);
    std::string text = snapshot_json(*snap);
    text.resize(text.size() - 2);  // cut short, as by a full disk
    write_text(out / "cut.json", text);
    const auto cut = compare_with_snapshot(t, out / "cut.json");
    ASSERT_FALSE(cut);
    std::size_t characters = 0;  // the names may hold more than ASCII
    for (const unsigned char c : text) characters += (c & 0xC0) != 0x80;
    EXPECT_EQ(cut.error(), out / "cut.json" + ": the text ends before the JSON does, at line 1, column " +
                               std::to_string(characters + 1));
    write_text(out / "typo.json", "{\n  \"version\": 1,\n  \"root\": \"" + snap->root + "\",\n  \"captured_at\": 0,,\n}");
    const auto typo = compare_with_snapshot(t, out / "typo.json");
    ASSERT_FALSE(typo);
    EXPECT_EQ(typo.error(), out / "typo.json" + ": not valid JSON at line 4, column 20");
}

// Names are bytes. Keys that differ only in bytes that are not UTF-8 stay
// apart, are written with those bytes escaped, and read back as the same bytes.
TEST(Snapshot, NamesThatAreNotUtf8KeepTheirBytes) {
    const struct {
        std::string name;
        std::string json;  // the key as written, without quotes
    } cases[] = {
        {"n\xff", "n\\u0000ff"},
        {"n\xfe", "n\\u0000fe"},
        {"n\xEF\xBF\xBD", "n\xEF\xBF\xBD"},               // U+FFFD itself is valid: as it is
        {"n\xe6\x96", "n\\u0000e6\\u000096"},              // a character cut short
        {"n\xed\xa0\x80", "n\\u0000ed\\u0000a0\\u000080"},  // an encoded surrogate
        {"\xc3\xa9\x80\"", "\xc3\xa9\\u000080\\\""},        // valid, invalid, then a quote
        {"d\x80/x", "d\\u000080/x"},                         // in a folder's name
    };
    TempDir d;
    // Every case a file of its own size; `from` renamed to `to`.
    const auto tree_with = [&](const std::string& from, const std::string& to) {
        FileTree t;
        t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
        const NodeId folder = t.push_node(0, "d\x80", 0, 0, 0, NODE_DIR);
        std::uint64_t size = 1;
        for (const auto& c : cases) {
            const std::string name = c.name == from ? to : c.name;
            if (name.starts_with("d\x80/")) t.push_node(folder, name.substr(3), size++, 0, 7, 0);
            else t.push_node(0, name, size++, 0, 7, 0);
        }
        t.aggregate();
        return t;
    };
    const FileTree t = tree_with("", "");
    auto snap = build_snapshot(t);
    ASSERT_TRUE(snap) << snap.error();
    ASSERT_EQ(snap->files.size(), std::size(cases));
    const std::string json = snapshot_json(*snap);
    for (const auto& c : cases)
        EXPECT_NE(json.find("\"" + c.json + "\":{"), std::string::npos) << c.json << " in " << json;

    auto back = parse_snapshot(json);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(snapshot_json(*back), json);
    std::vector<std::string> keys, names;
    for (const SnapshotEntry& e : back->files) keys.emplace_back(back->key(e));
    for (const auto& c : cases) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(keys, names);

    // Saved and compared with the same tree: nothing changed. With one name
    // changed in a byte that is not UTF-8: exactly that file went and came.
    TempDir out;
    ASSERT_TRUE(save_snapshot(t, out / "s.json"));
    auto same = compare_with_snapshot(t, out / "s.json");
    ASSERT_TRUE(same) << same.error();
    EXPECT_TRUE(same->empty());
    auto rows = compare_with_snapshot(tree_with("n\xfe", "n\xfd"), out / "s.json");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].change, Change::Added);
    EXPECT_EQ((*rows)[0].path, "n\xfd");
    EXPECT_EQ((*rows)[1].change, Change::Removed);
    EXPECT_EQ((*rows)[1].path, "n\xfe");
}

// What another program may write: upper-case digits read as the same byte, and
// a NUL that escapes nothing stays a NUL (no real name has one; the key is kept).
TEST(Snapshot, EscapesFromElsewhereReadAsBytes) {
    const struct {
        std::string json;
        std::string key;
        std::string written;  // how this program writes that key back
    } cases[] = {
        {"a\\u0000FF", "a\xff", "a\\u0000ff"},
        {"\\u0000c3\\u0000a9", "\xc3\xa9", "\xc3\xa9"},  // escaped UTF-8 is just UTF-8
        {"a\\u0000", std::string("a\0", 2), "a\\u000000"},
        {"a\\u0000zz", std::string("a\0zz", 4), "a\\u000000zz"},
        {"a\\u00000", std::string("a\0" "0", 3), "a\\u0000000"},
        {"\\u000000b", std::string("\0b", 2), "\\u000000b"},
    };
    for (const auto& c : cases) {
        const auto snap = parse_snapshot("{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{\"" + c.json +
                                         "\":{\"size\":1,\"modified\":2}}}");
        ASSERT_TRUE(snap) << c.json << ": " << snap.error();
        ASSERT_EQ(snap->files.size(), 1u);
        EXPECT_EQ(snap->key(snap->files[0]), c.key) << c.json;
        EXPECT_NE(snapshot_json(*snap).find("\"" + c.written + "\":"), std::string::npos) << c.json;
    }
}

// Keys holding NUL are handled by length everywhere: every row comes out whole.
TEST(Snapshot, KeysWithNulKeepEveryRow) {
    TempDir d;
    TempDir out;
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    t.push_node(0, "a", 5, 0, 1, 0);
    t.aggregate();
    auto snap = build_snapshot(t);
    ASSERT_TRUE(snap);
    const std::string root = snap->root;
    std::string root_json;
    for (char c : root) root_json += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    write_text(out / "nul.json", "{\"version\":1,\"root\":\"" + root_json +
                                     "\",\"captured_at\":0,\"files\":{"
                                     "\"a\":{\"size\":5,\"modified\":1},"
                                     "\"a\\u0000\":{\"size\":30,\"modified\":1},"
                                     "\"a\\u0000x/y\":{\"size\":20,\"modified\":1},"
                                     "\"\\u0000\\u0000\":{\"size\":10,\"modified\":1}}}");
    auto rows = compare_with_snapshot(t, out / "nul.json");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].path, std::string("a\0", 2));
    EXPECT_EQ((*rows)[1].path, std::string("a\0x/y", 5));
    EXPECT_EQ((*rows)[2].path, std::string("\0\0", 2));
    for (const DiffRow& r : *rows) EXPECT_EQ(r.change, Change::Removed);

    // A message that names such a key shows it whole, in its JSON form.
    const auto bad =
        parse_snapshot("{\"version\":1,\"root\":\"/r\",\"captured_at\":0,\"files\":{\"x\\u0000y\":[1]}}");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("\"x\\u0000y\" has no \"modified\""), std::string::npos) << bad.error();
}

// On Linux "c:" is a name, not a drive: folders and files called that save and
// compare like any other.
TEST(Snapshot, DriveLikeNamesAreOrdinaryNames) {
    TempDir d;
    TempDir out;
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    const NodeId c = t.push_node(0, "c:", 0, 0, 0, NODE_DIR);
    t.push_node(c, "f", 1, 0, 1, 0);
    const NodeId upper = t.push_node(0, "D:", 0, 0, 0, NODE_DIR);
    t.push_node(upper, "e:", 2, 0, 1, 0);
    t.push_node(0, "C:", 3, 0, 1, 0);
    t.push_node(0, "c:x", 4, 0, 1, 0);
    t.push_node(0, "\\\\srv", 5, 0, 1, 0);
    t.aggregate();
    ASSERT_TRUE(save_snapshot(t, out / "s.json"));
    auto back = parse_snapshot(read_file(out / "s.json"));
    ASSERT_TRUE(back) << back.error();
    std::vector<std::string> keys;
    for (const SnapshotEntry& e : back->files) keys.emplace_back(back->key(e));
    EXPECT_EQ(keys, (std::vector<std::string>{"C:", "D:/e:", "\\\\srv", "c:/f", "c:x"}));
    auto rows = compare_with_snapshot(t, out / "s.json");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_TRUE(rows->empty());
}

// Only a regular file is read: a FIFO (which would wait for a writer), a
// device and a folder are refused at once.
TEST(Snapshot, CompareReadsOnlyRegularFiles) {
    TempDir d;
    TempDir out;
    const FileTree t = sample_tree(d.path);
    ASSERT_EQ(mkfifo((out / "fifo").c_str(), 0644), 0);
    make_dir(out / "folder");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {out / "fifo", "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
        {out / "folder", "Is a directory"},
    };
    // Should the FIFO ever be opened for a blocking read, a writer comes by
    // after a while so the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread rescue([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
        const int fd = open((out / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    });
    for (const auto& c : cases) {
        const auto r = compare_with_snapshot(t, c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error(), std::string(c.path) + ": " + c.error) << c.path;
    }
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_one();
    rescue.join();
}

TEST(Snapshot, CompareStopsWhenCancelled) {
    TempDir d;
    TempDir out;
    const FileTree t = sample_tree(d.path);
    ASSERT_TRUE(save_snapshot(t, out / "s.json"));
    JobProgress progress;
    auto rows = compare_with_snapshot(t, out / "s.json", progress);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_TRUE(rows->empty());
    // The file's bytes were read and counted.
    EXPECT_GT(progress.total.load(), 0u);
    EXPECT_EQ(progress.bytes.load(), progress.total.load());
    progress.cancel = true;
    EXPECT_EQ(compare_with_snapshot(t, out / "s.json", progress).error(), "Cancelled");
}

// A chain of folders below `base` whose path is longer than PATH_MAX: the
// part below `base`, and an open descriptor of its last folder (the path is too
// long to open in one go).
struct LongChain {
    std::string rel;
    int fd = -1;
    ~LongChain() {
        if (fd >= 0) close(fd);
    }
};

void make_long_chain(const std::string& base, LongChain& chain) {
    const std::string part(200, 'p');
    chain.fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(chain.fd, 0);
    for (int i = 0; chain.rel.size() < PATH_MAX + 200; ++i) {
        const std::string name = part + std::to_string(i);
        ASSERT_EQ(mkdirat(chain.fd, name.c_str(), 0755), 0);
        const int next = openat(chain.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        close(chain.fd);
        chain.fd = next;
        chain.rel += (chain.rel.empty() ? "" : "/") + name;
    }
}

FileTree one_file_tree(const std::string& root) {
    FileTree t;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    t.push_node(0, "f", 9, 0, 3, 0);
    t.aggregate();
    return t;
}

// The root is resolved through an open descriptor, not realpath(), so a folder
// deeper than PATH_MAX saves and compares, however its path was spelled.
TEST(Snapshot, RootLongerThanPathMax) {
    TempDir d;
    TempDir out;
    make_dir(d / "real");
    make_symlink("real", d / "link");
    make_dir(d / "real/side");
    LongChain long_chain;
    ASSERT_NO_FATAL_FAILURE(make_long_chain(d / "real", long_chain));
    const std::string& chain = long_chain.rel;
    const std::string expected = real_path(d.path) + "/real/" + chain;
    const std::string spellings[] = {
        d / "real/" + chain,
        d / "link/" + chain,             // through a link
        d / "real/side/../" + chain,     // through ".."
        d / "real//./" + chain + "/",    // doubled and trailing separators
    };
    int n = 0;
    for (const std::string& root : spellings) {
        const FileTree t = one_file_tree(root);
        auto snap = build_snapshot(t);
        ASSERT_TRUE(snap) << snap.error();
        EXPECT_EQ(snap->root, expected);
        const std::string file = out / ("s" + std::to_string(n++) + ".json");
        auto saved = save_snapshot(t, file);
        ASSERT_TRUE(saved) << saved.error();
        auto rows = compare_with_snapshot(t, file);
        ASSERT_TRUE(rows) << rows.error();
        EXPECT_TRUE(rows->empty());
    }
}

// Deep below a mount point, the root is named across it: the entry of the
// mount point in its parent carries the inode beneath the mount.
TEST(Snapshot, RootLongerThanPathMaxAcrossAMountPoint) {
    TempDir d;
    LongChain chain;
    ASSERT_NO_FATAL_FAILURE(make_long_chain(d.path, chain));
    ASSERT_EQ(mkdirat(chain.fd, "mnt", 0755), 0);
    const int under = openat(chain.fd, "mnt", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(under, 0);
    const std::string target = "/proc/self/fd/" + std::to_string(under);
    const int mounted = mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64k");
    const int why = errno;
    close(under);
    if (mounted != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(why);
    // Gone before the folder is removed; the path is too long for umount itself.
    struct Unmount {
        int fd;
        ~Unmount() {
            umount2(("/proc/self/fd/" + std::to_string(fd)).c_str(), MNT_DETACH);
            close(fd);
        }
    } unmount{openat(chain.fd, "mnt", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_EQ(mkdirat(unmount.fd, "in", 0755), 0);
    auto snap = build_snapshot(one_file_tree(d / chain.rel + "/mnt/in"));
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->root, real_path(d.path) + "/" + chain.rel + "/mnt/in");
}

}  // namespace

namespace {

// root/ as a scan saw it: a file with two names, an excluded folder and an
// excluded file, and plain files. Not aggregated yet, so a test can change it first.
FileTree scanned_tree(const std::string& root, std::uint64_t link_size, bool with_gone, bool with_new) {
    FileTree t;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    const NodeId docs = t.push_node(0, "docs", 0, 0, 0, NODE_DIR);
    const NodeId first = t.push_node(docs, "one", link_size, 4096, 1000, 0);
    const NodeId second = t.push_node(0, "two", link_size, 4096, 1000, NODE_HARDLINK);
    t.linked_names.push_back({first, 7, 99});
    t.linked_names.push_back({second, 7, 99});
    t.push_node(0, "cache", 0, 0, 0, NODE_DIR | NODE_EXCLUDED);
    t.push_node(docs, "skip.tmp", 0, 0, 0, NODE_EXCLUDED);
    t.push_node(0, "keep", 12, 4096, 2000, 0);
    if (with_gone) t.push_node(docs, "gone", 30, 4096, 3000, 0);
    if (with_new) t.push_node(0, "new", 45, 4096, 4000, 0);
    return t;
}

void write_scan(const FileTree& t, const std::string& root_name, const std::string& path) {
    auto stream = open_out_stream(path);
    ASSERT_TRUE(stream) << stream.error();
    write_scan_file(t, ChildIndex::build(t), ScanFileMeta{"1.0", 1700000000, root_name}, *stream);
    auto finished = finish_out_stream(*stream);
    ASSERT_TRUE(finished) << finished.error();
}

std::set<std::string> row_texts(const std::vector<DiffRow>& rows) {
    std::set<std::string> out;
    for (const DiffRow& r : rows)
        out.insert(std::string(change_name(r.change)) + " " + r.path + " " + std::to_string(r.before) + " " +
                   std::to_string(r.after));
    return out;
}

}  // namespace

// A scan file stands in for a snapshot, plain or compressed: every name of a
// linked file counts, and an excluded entry is neither a removed nor an added
// file, whichever side left it out.
TEST(Snapshot, ComparesWithAScanFile) {
    TempDir d;
    TempDir out;
    FileTree before = scanned_tree(d.path, 500, true, false);
    before.aggregate();
    for (const char* name : {"old.json", "old.json.gz", "old.json.zst"}) {
        write_scan(before, d.path, out / name);
        const auto same = compare_with_snapshot(before, out / name);
        ASSERT_TRUE(same) << name << ": " << same.error();
        EXPECT_TRUE(same->empty()) << name << ": " << same->size() << " rows";

        FileTree after = scanned_tree(d.path, 800, false, true);
        // What was left out before is read now, and the reverse.
        after.flags[4] = NODE_DIR;  // cache
        after.push_node(4, "blob", 70, 4096, 5, 0);
        after.flags[5] = 0;  // docs/skip.tmp
        after.size[5] = 9;
        after.flags[6] |= NODE_EXCLUDED;  // keep
        after.aggregate();
        JobProgress progress;
        const auto rows = compare_with_snapshot(after, out / name, progress);
        ASSERT_TRUE(rows) << name << ": " << rows.error();
        EXPECT_EQ(row_texts(*rows), (std::set<std::string>{"modified docs/one 500 800", "modified two 500 800",
                                                           "removed docs/gone 30 0", "added new 0 45"}))
            << name;
        EXPECT_EQ(rows->size(), 4u) << name;
    }
}

TEST(Snapshot, ScanFileOfAnotherFolderIsRefused) {
    TempDir d;
    TempDir other;
    TempDir out;
    FileTree theirs = scanned_tree(other.path, 1, false, false);
    theirs.aggregate();
    write_scan(theirs, other.path, out / "other.json.zst");
    FileTree ours = scanned_tree(d.path, 1, false, false);
    ours.aggregate();
    const auto r = compare_with_snapshot(ours, out / "other.json.zst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), out / "other.json.zst" + ": Snapshots must describe the same folder; this one is of " +
                             real_path(other.path));
}

// "[1," opens both a snapshot in its array form and a scan file: the second
// value tells them apart. A scan file without times compares sizes only.
TEST(Snapshot, TellsASnapshotFromAScanFileByContent) {
    TempDir d;
    TempDir out;
    FileTree t;
    t.push_node(NO_NODE, d.path, 0, 0, 0, NODE_DIR);
    t.push_node(0, "f", 3, 4096, 42, 0);
    t.aggregate();
    const std::string root = real_path(d.path);
    write_text(out / "array.json", "[1, \"" + root + "\", 5, {\"f\": [4, 42], \"g\": [8, 1]}]");
    write_text(out / "scan.json", " [1 ,2, {\"progname\":\"x\"}, [{\"name\":\"" + root +
                                      "\"}, {\"name\":\"f\",\"asize\":4}, {\"name\":\"g\",\"asize\":8}]]");
    write_text(out / "same-size.json", "[1,0,{},[{\"name\":\"" + root + "\"},{\"name\":\"f\",\"asize\":3}]]");
    write_text(out / "neither.json", "hello");
    write_text(out / "empty.json", "");
    for (const char* file : {"array.json", "scan.json"}) {
        const auto rows = compare_with_snapshot(t, out / file);
        ASSERT_TRUE(rows) << file << ": " << rows.error();
        EXPECT_EQ(row_texts(*rows), (std::set<std::string>{"modified f 4 3", "removed g 8 0"})) << file;
    }
    const auto same = compare_with_snapshot(t, out / "same-size.json");
    ASSERT_TRUE(same) << same.error();
    EXPECT_TRUE(same->empty());
    for (const char* file : {"neither.json", "empty.json"}) {
        const auto r = compare_with_snapshot(t, out / file);
        ASSERT_FALSE(r) << file;
        EXPECT_EQ(r.error(), out / file + ": Neither a snapshot nor a scan file") << file;
    }
    // A broken scan file says where it went wrong.
    write_text(out / "cut.json", "[1,2,{},[{\"name\":\"" + root + "\"},");
    const auto cut = compare_with_snapshot(t, out / "cut.json");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with(out / "cut.json" + ": Scan file: ")) << cut.error();
}
