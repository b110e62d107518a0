/*
 * Tests two readers: parse_snapshot_header takes the root and capture time from the start of a
 * text, or tells whether the text ended too soon or is not a snapshot at all; find_snapshots lists
 * a folder's snapshot files, newest first, each with any problem found. The catalog test fills a
 * folder with snapshots, decoys and special files, then checks the listing and the lookups
 * newest_snapshot_of makes on it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "insights/snapshot_catalog.h"
#include "insights/snapshot_json.h"
#include "../scanner/temp_tree.h"

namespace {

// An ASSERT failing here returns from this helper only; the calling test keeps running.
void write_text(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// The root goes in unescaped, so callers pass roots without quotes or backslashes; the result is a
// whole version-1 snapshot holding one file.
std::string snapshot_text(const std::string& root, std::uint64_t at) {
    return "{\"version\":1,\"root\":\"" + root + "\",\"captured_at\":" + std::to_string(at) +
           ",\"files\":{\"a.txt\":{\"size\":1,\"modified\":2}}}";
}

}  // namespace

// A case with a null root must fail with the given HeaderMiss. The cut case still succeeds because
// version, root and captured_at all come before files. A root nested under "other" is not taken;
// the later top-level "/late" is. The BOM and space case is the array form, and its escaped é
// comes back as the bytes C3 A9.
TEST(SnapshotHeader, ReadsOnlyWhatItNeeds) {
    const struct {
        const char* json;
        const char* root;  // null: no header
        std::uint64_t at;
        HeaderMiss miss;
    } cases[] = {
        {R"({"version":1,"root":"/home/a","captured_at":7,"files":{})", "/home/a", 7, {}},
        // Cut inside its files: the header came first, that is enough.
        {R"({"version":1,"root":"/home/a","captured_at":7,"files":{"x":{"si)", "/home/a", 7, {}},
        {"\xEF\xBB\xBF [1, \"/r\\u00e9\", 9, {}]", "/r\xC3\xA9", 9, {}},
        {R"({"files":{"x":[1,2]},"other":[{"root":"/no"}],"captured_at":3,"root":"/late","version":1})", "/late", 3, {}},
        {R"({"files":{"x":[1,2]},"root":"/late")", nullptr, 0, HeaderMiss::TextEnded},
        {"", nullptr, 0, HeaderMiss::TextEnded},
        {R"({"version":2,"root":"/a","captured_at":1,"files":{}})", nullptr, 0, HeaderMiss::NotSnapshot},
        {R"({"version":1,"root":"","captured_at":1,"files":{}})", nullptr, 0, HeaderMiss::NotSnapshot},
        {R"({"version":1,"root":5,"captured_at":1,"files":{}})", nullptr, 0, HeaderMiss::NotSnapshot},
        {R"({"version":1,"root":"/a","captured_at":-1,"files":{}})", nullptr, 0, HeaderMiss::NotSnapshot},
        {R"({"name":"package","version":"1.0"})", nullptr, 0, HeaderMiss::NotSnapshot},
        {R"({"version":1})", nullptr, 0, HeaderMiss::NotSnapshot},
        {R"([1,2,{"progname":"x"},[{"name":"/a"}]])", nullptr, 0, HeaderMiss::NotSnapshot},  // a scan file
        {"hello", nullptr, 0, HeaderMiss::NotSnapshot},
        // Broken before the root: nothing more can be learnt from it.
        {R"({"version":1,,"root":"/a","captured_at":1})", nullptr, 0, HeaderMiss::TextEnded},
    };
    for (const auto& c : cases) {
        const auto header = parse_snapshot_header(c.json);
        if (c.root) {
            ASSERT_TRUE(header) << c.json;
            EXPECT_EQ(header->root, c.root) << c.json;
            EXPECT_EQ(header->captured_at, c.at) << c.json;
        } else {
            ASSERT_FALSE(header) << c.json;
            EXPECT_EQ(header.error(), c.miss) << c.json;
        }
    }
}

TEST(SnapshotCatalog, ListsTheSnapshotsOfAFolderNewestFirst) {
    TempDir d;
    TempDir elsewhere;
    write_text(d / "photos-old.json", snapshot_text("/home/ana/photos", 100));
    write_text(d / "photos-new.json", snapshot_text("/home/ana/Photos", 300));
    write_text(d / "music.json", snapshot_text("/home/ana/music", 200));
    // Written by another program: files first, far past the first bytes.
    std::string files_first = "{\"files\":{";
    for (int i = 0; i < 20000; ++i) files_first += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":[1,2]";
    files_first += "},\"root\":\"/home/ana/photos\",\"captured_at\":250,\"version\":1}";
    ASSERT_GT(files_first.size(), 100000u);
    write_text(d / "files-first.json", files_first);
    write_text(d / "array.json", "[1,\"/srv\",50,{}]");
    write_text(elsewhere / "linked.json", snapshot_text("/srv", 60));
    // The listing gives link.json with root /srv, so a link to a regular file is read.
    make_symlink(elsewhere / "linked.json", d / "link.json");
    // Not snapshots, or not to be read.
    write_text(d / "package.json", R"({"name":"x","version":"1"})");
    write_text(d / "v2.json", R"({"version":2,"root":"/a","captured_at":1,"files":{}})");
    write_text(d / "broken.json", "{\"version\":1,\"ro");
    write_text(d / "snapshot.txt", snapshot_text("/home/ana/photos", 900));
    make_dir(d / "folder.json");
    // If this FIFO were opened for a blocking read, the test would hang; it must not appear in the
    // listing.
    ASSERT_EQ(mkfifo((d / "pipe.json").c_str(), 0644), 0);  // a read would wait for a writer
    make_symlink(d / "gone", d / "dangling.json");
    // The newest of /srv by its first bytes, cut short further on.
    std::string cut = snapshot_text("/srv", 70);
    // Dropping the last 3 bytes leaves the header whole, so cut.json is still listed, at 70.
    cut.resize(cut.size() - 3);
    write_text(d / "cut.json", cut);
    // An old one cut short: told by its last bytes, never the proposal.
    std::string old_cut = snapshot_text("/home/ana/photos", 40);
    old_cut.resize(old_cut.size() - 3);
    write_text(d / "photos-cut.json", old_cut);

    std::vector<FoundSnapshot> found = find_snapshots(d.path);
    std::vector<std::string> listed;
    for (const FoundSnapshot& f : found)
        listed.push_back(f.path.substr(d.path.size() + 1) + " " + f.root + " " + std::to_string(f.captured_at));
    // Order is by captured_at, highest first; folder.json, pipe.json, dangling.json, snapshot.txt,
    // package.json, v2.json and broken.json are all absent.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "photos-new.json /home/ana/Photos 300",
                          "files-first.json /home/ana/photos 250",
                          "music.json /home/ana/music 200",
                          "photos-old.json /home/ana/photos 100",
                          "cut.json /srv 70",
                          "link.json /srv 60",
                          "array.json /srv 50",
                          "photos-cut.json /home/ana/photos 40",
                      }));
    EXPECT_EQ(found.back().problem, d / "photos-cut.json: the text ends before the JSON does");
    // Apart from cut.json and the last entry, every listed file read whole and has no problem.
    for (std::size_t i = 0; i + 1 < found.size(); ++i) {
        if (found[i].path == d / "cut.json") continue;
        EXPECT_EQ(found[i].problem, "") << found[i].path;
    }

    // Roots match as a comparison matches them: ASCII letter case aside.
    const FoundSnapshot* photos = newest_snapshot_of(found, "/home/ana/photos");
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->path, d / "photos-new.json");
    const FoundSnapshot* srv = newest_snapshot_of(found, "/srv");
    ASSERT_TRUE(srv);
    // cut.json at 70 is newer, but its problem makes the lookup pass over it to link.json at 60.
    EXPECT_EQ(srv->path, d / "link.json") << "cut.json does not read whole";
    // Index 4 is cut.json in the listing above; its problem may continue past this prefix.
    EXPECT_TRUE(found[4].problem.starts_with(d / "cut.json: the text ends before the JSON does")) << found[4].problem;
    EXPECT_EQ(found[5].problem, "");
    // A root's parent or child is no match: only the same folder counts.
    EXPECT_FALSE(newest_snapshot_of(found, "/home/ana"));
    EXPECT_FALSE(newest_snapshot_of(found, "/home/ana/photos/2024"));

    EXPECT_TRUE(find_snapshots(d / "not-there").empty());
    // Cancel is set before the call, so nothing gets listed.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(find_snapshots(d.path, &cancel).empty());
}
