#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../scanner/temp_tree.h"
#include "insights/scan_file_writer.h"
#include "jobs/progress.h"
#include "model/child_index.h"
#include "platform/stream_out.h"
#include "scanner/exclude_rules.h"
#include "scanner/scan_file_reader.h"
#include "scanner/walker.h"
#include "text/utf8.h"

namespace {

using nlohmann::json;

const std::string BAD_NAME = "bad\xff\xfename";        // not UTF-8
const std::string ODD_NAME = "q\"uo\\te\x01\n\x7f.txt";  // quote, backslash, control characters

// A real folder tree: nested folders, a file with names in two folders, an
// excluded folder, names that need care, a folder of empty files whose own
// blocks are more than one (its listing is long). The folder "locked" is flagged
// unreadable by hand: the tests run as root, which reads any folder (the
// tool's own test reads a really locked one).
struct Fixture {
    TempDir dir;
    FileTree tree;
    ChildIndex index;

    Fixture() {
        make_dir(dir / "a");
        make_dir(dir / "a/b");
        make_dir(dir / "a/b/c");
        make_dir(dir / "other");
        make_dir(dir / "locked");
        make_dir(dir / "skipped");
        make_file(dir / "a/b/c/deep", 20000, 20000);
        make_file(dir / "a/shared", 12288, 12288);
        make_hard_link(dir / "a/shared", dir / "other/shared again");
        make_hard_link(dir / "a/shared", dir / "other/third");
        make_file(dir / "a/b/small", 10, 10);
        make_file(dir / BAD_NAME, 5000, 5000);
        make_file(dir / ODD_NAME, 300, 300);
        make_file(dir / "skipped/hidden", 9000, 9000);
        make_dir(dir / "wide");
        for (int i = 0; i < 300; ++i)
            make_file(dir / ("wide/an-empty-file-whose-name-makes-the-folder-listing-long-" + std::to_string(i)), 0);
        tree.push_node(NO_NODE, dir.path, 0, 0, 0, NODE_DIR);
        ScanOptions options;
        const std::vector<std::string> patterns{"skipped"};
        auto rules = compile_exclude_rules(patterns);
        EXPECT_TRUE(rules.has_value());
        options.exclude = std::make_shared<const ExcludeRules>(std::move(*rules));
        JobProgress progress;
        walk_tree(tree, 0, dir.path, progress, options);
        tree.aggregate();
        for (NodeId n = 0; n < tree.node_count(); ++n)
            if (tree.name(n) == "locked") tree.flags[n] |= NODE_UNREADABLE;
        index = ChildIndex::build(tree);
        index.sort_all_by_size(tree);
    }
};

std::string write_to(const FileTree& tree, const ChildIndex& index, const std::string& path, std::int64_t when = 1700000000) {
    auto out = open_out_stream(path);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return {};
    write_scan_file(tree, index, ScanFileMeta{.version = "9.8.7", .timestamp = when, .root_name = {}}, *out);
    auto finished = finish_out_stream(*out);
    EXPECT_TRUE(finished.has_value()) << (finished ? "" : finished.error());
    return read_file(path);
}

// A folder that was read, not left out: what the file writes as an array.
bool opens_array(const FileTree& tree, NodeId n) { return tree.is_dir(n) && !(tree.flags[n] & NODE_EXCLUDED); }

// The JSON library takes UTF-8 only; names that are not are compared repaired.
json parse(const std::string& text) { return json::parse(repair_utf8(text)); }

// Every entry of a parsed directory array, by path: its info object, and
// whether it came as a directory array.
struct Entry {
    json info;
    bool array = false;
};

void collect(const json& dir, const std::string& path, std::map<std::string, Entry>& entries) {
    entries[path] = {dir.at(0), true};
    for (std::size_t i = 1; i < dir.size(); ++i) {
        const json& item = dir[i];
        if (item.is_array()) {
            collect(item, path + "/" + item.at(0).at("name").get<std::string>(), entries);
        } else {
            ASSERT_TRUE(item.is_object());
            entries[path + "/" + item.at("name").get<std::string>()] = {item, false};
        }
    }
}

std::map<std::string, Entry> entries_of(const json& file) {
    std::map<std::string, Entry> entries;
    collect(file.at(3), file.at(3).at(0).at("name").get<std::string>(), entries);
    return entries;
}

// What a reader of the format totals: every file's space, a file with
// several names (same device and inode) once.
std::pair<std::uint64_t, std::uint64_t> reader_totals(const std::map<std::string, Entry>& entries) {
    std::uint64_t apparent = 0, disk = 0;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const auto& [path, e] : entries) {
        if (e.info.value("hlnkc", false) &&
            !seen.insert({e.info.at("dev").get<std::uint64_t>(), e.info.at("ino").get<std::uint64_t>()}).second)
            continue;
        apparent += e.info.value("asize", std::uint64_t{0});
        disk += e.info.value("dsize", std::uint64_t{0});
    }
    return {apparent, disk};
}

std::string gunzip(const std::string& packed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string text;
    char block[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        status = inflate(&z, Z_NO_FLUSH);
        text.append(block, sizeof block - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);  // nothing after the gzip trailer
    inflateEnd(&z);
    return text;
}

std::string unzstd(const std::string& packed) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{packed.data(), packed.size(), 0};
    std::string text;
    std::vector<char> block(ZSTD_DStreamOutSize());
    std::size_t left = 1;
    while (in.pos < in.size) {
        ZSTD_outBuffer out{block.data(), block.size(), 0};
        left = ZSTD_decompressStream(context, &out, &in);
        EXPECT_FALSE(ZSTD_isError(left)) << ZSTD_getErrorName(left);
        if (ZSTD_isError(left)) break;
        text.append(block.data(), out.pos);
    }
    EXPECT_EQ(left, 0u);  // the frame ended, its checksum matched
    ZSTD_freeDCtx(context);
    return text;
}

TEST(ScanFile, WritesTheTreeInTheFormat) {
    Fixture f;
    TempDir out;
    const std::string text = write_to(f.tree, f.index, out / "scan.json");
    // Names go byte for byte, only quotes, backslashes and controls escaped,
    // as ncdu's own export writes them.
    EXPECT_NE(text.find("\"name\":\"bad\xff\xfename\""), std::string::npos);
    EXPECT_NE(text.find("\"name\":\"q\\\"uo\\\\te\\u0001\\n\\u007f.txt\""), std::string::npos);
    const json file = parse(text);
    ASSERT_TRUE(file.is_array());
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ(file[1], 2);
    EXPECT_EQ(file[2].at("progname"), "ombrel-disk");
    EXPECT_EQ(file[2].at("progver"), "9.8.7");
    EXPECT_EQ(file[2].at("timestamp"), 1700000000);

    const auto entries = entries_of(file);
    // Every node once, at its path; nothing more.
    std::set<std::string> tree_paths;
    for (NodeId n = 0; n < f.tree.node_count(); ++n) tree_paths.insert(repair_utf8(f.tree.path_of(n)));
    std::set<std::string> file_paths;
    for (const auto& [path, e] : entries) file_paths.insert(path);
    EXPECT_EQ(file_paths, tree_paths);
    EXPECT_TRUE(entries.contains(f.dir / ODD_NAME));

    for (NodeId n = 0; n < f.tree.node_count(); ++n) {
        const Entry& e = entries.at(repair_utf8(f.tree.path_of(n)));
        const bool excluded = f.tree.flags[n] & NODE_EXCLUDED;
        EXPECT_EQ(e.array, f.tree.is_dir(n) && !excluded) << f.tree.path_of(n);
        EXPECT_EQ(e.info.value("mtime", 0u), f.tree.modified[n]) << f.tree.path_of(n);
        if (f.tree.is_dir(n)) {
            // No apparent size of its own (its files are), and its own blocks
            // as its disk usage; an excluded folder was never read: none.
            EXPECT_FALSE(e.info.contains("asize")) << f.tree.path_of(n);
            struct stat folder {};
            ASSERT_EQ(stat(f.tree.path_of(n).c_str(), &folder), 0);
            EXPECT_EQ(e.info.value("dsize", std::uint64_t{0}), excluded ? 0 : static_cast<std::uint64_t>(folder.st_blocks) * 512)
                << f.tree.path_of(n);
        } else {
            EXPECT_EQ(e.info.value("asize", std::uint64_t{0}), f.tree.size[n]) << f.tree.path_of(n);
            EXPECT_EQ(e.info.value("dsize", std::uint64_t{0}), f.tree.allocated[n]) << f.tree.path_of(n);
        }
    }
    EXPECT_EQ(entries.at(f.dir / "locked").info.value("read_error", false), true);
    EXPECT_FALSE(entries.at(f.dir / "a").info.contains("read_error"));
    const Entry& skipped = entries.at(f.dir / "skipped");
    EXPECT_EQ(skipped.info.value("excluded", ""), "pattern");
    EXPECT_FALSE(entries.contains(f.dir / "skipped/hidden"));

    // Every name of the shared file says they are one file.
    struct stat st {};
    ASSERT_EQ(stat((f.dir / "a/shared").c_str(), &st), 0);
    for (const char* name : {"a/shared", "other/shared again", "other/third"}) {
        const json* info = &entries.at(f.dir / name).info;
        EXPECT_EQ(info->value("hlnkc", false), true);
        EXPECT_EQ(info->value("nlink", 0), 3);
        EXPECT_EQ(info->value("ino", std::uint64_t{0}), st.st_ino);
        EXPECT_EQ(info->value("dev", std::uint64_t{0}), st.st_dev);
        EXPECT_EQ(info->value("dsize", std::uint64_t{0}), 12288u);
    }
    EXPECT_FALSE(entries.at(f.dir / "a/b/small").info.contains("hlnkc"));

    // Read as the format's readers total it, the file gives the scan's totals.
    const auto [apparent, disk] = reader_totals(entries);
    EXPECT_EQ(apparent, f.tree.size[0]);
    EXPECT_EQ(disk, f.tree.allocated[0]);
    EXPECT_GT(disk, 12288u + 20000u);

    // Read back by the window's own reader, every folder read has the totals
    // it had in both measures: its own blocks went out and came back.
    JobProgress progress;
    auto back = read_scan_file(out / "scan.json", progress);
    ASSERT_TRUE(back) << back.error().message;
    FileTree& read = back->tree;
    read.aggregate();
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> written, reread;
    for (NodeId n = 0; n < f.tree.node_count(); ++n)
        if (opens_array(f.tree, n)) written[repair_utf8(f.tree.path_of(n))] = {f.tree.size[n], f.tree.allocated[n]};
    for (NodeId n = 0; n < read.node_count(); ++n)
        if (opens_array(read, n)) reread[repair_utf8(read.path_of(n))] = {read.size[n], read.allocated[n]};
    EXPECT_EQ(reread, written);
    const NodeId wide = [&] {
        for (NodeId n = 0; n < read.node_count(); ++n)
            if (read.name(n) == "wide") return n;
        return NO_NODE;
    }();
    ASSERT_NE(wide, NO_NODE);
    EXPECT_EQ(read.size[wide], 0u);
    EXPECT_GT(read.allocated[wide], 0u) << "a folder of empty files still takes its listing's blocks";
}

TEST(ScanFile, FollowsTheIndexOrderAndSkipsDeletedSubtrees) {
    Fixture f;
    for (const std::string gone : {"b", "third"}) {
        NodeId node = NO_NODE;
        for (NodeId n = 0; n < f.tree.node_count(); ++n)
            if (f.tree.name(n) == gone) node = n;
        ASSERT_NE(node, NO_NODE);
        f.tree.mark_deleted(node);
    }
    TempDir out;
    const json file = parse(write_to(f.tree, f.index, out / "scan.json"));
    const json& root = file.at(3);
    std::vector<std::string> names;
    for (std::size_t i = 1; i < root.size(); ++i)
        names.push_back((root[i].is_array() ? root[i][0] : root[i]).at("name").get<std::string>());
    std::vector<std::string> expected;
    for (const NodeId c : f.index.children_of(0))
        if (!f.tree.is_deleted(c)) expected.push_back(repair_utf8(f.tree.name(c)));
    EXPECT_EQ(names, expected);
    const auto entries = entries_of(file);
    EXPECT_TRUE(entries.contains(f.dir / "a/shared"));
    EXPECT_FALSE(entries.contains(f.dir / "a/b"));
    EXPECT_FALSE(entries.contains(f.dir / "a/b/c/deep"));
    EXPECT_FALSE(entries.contains(f.dir / "other/third"));
    // The trashed name no longer counts among the file's names.
    EXPECT_EQ(entries.at(f.dir / "a/shared").info.value("nlink", 0), 2);
    EXPECT_EQ(entries.at(f.dir / "other/shared again").info.value("nlink", 0), 2);
    EXPECT_EQ(reader_totals(entries).second, f.tree.allocated[0]);
}

// Enough entries to pass through the stream's buffers many times over.
FileTree wide_tree(ChildIndex& index) {
    FileTree t;
    t.push_node(NO_NODE, "/wide", 0, 0, 0, NODE_DIR);
    for (int d = 0; d < 50; ++d) {
        const NodeId dir = t.push_node(0, "folder " + std::to_string(d), 0, 0, 0, NODE_DIR);
        for (int i = 0; i < 400; ++i)
            t.push_node(dir, "file-" + std::to_string(d * 1000 + i) + ".dat", 1000 + i * 7, 4096, 1600000000 + i, 0);
    }
    t.aggregate();
    index = ChildIndex::build(t);
    return t;
}

TEST(ScanFile, GzipAndZstdHoldTheSameText) {
    ChildIndex index;
    const FileTree t = wide_tree(index);
    TempDir out;
    const std::string plain = write_to(t, index, out / "scan.json");
    ASSERT_GT(plain.size(), 3 * OutStream::PENDING);
    const std::string gz = write_to(t, index, out / "scan.json.gz");
    const std::string zst = write_to(t, index, out / "scan.JSON.ZST");
    ASSERT_GE(gz.size(), 3u);
    EXPECT_EQ(gz.substr(0, 3), std::string("\x1f\x8b\x08"));  // a gzip member, deflated
    EXPECT_LT(gz.size(), plain.size() / 4);
    EXPECT_EQ(gunzip(gz), plain);
    ASSERT_GE(zst.size(), 4u);
    EXPECT_EQ(zst.substr(0, 4), std::string("\x28\xb5\x2f\xfd"));  // a zstd frame
    EXPECT_LT(zst.size(), plain.size() / 4);
    EXPECT_EQ(unzstd(zst), plain);
    const json file = parse(plain);
    EXPECT_EQ(file.at(3).size(), 51u);
    EXPECT_EQ(reader_totals(entries_of(file)).first, t.size[0]);
}

TEST(OutStream, NeverReplacesAFile) {
    TempDir out;
    const std::string path = out / "taken.json.gz";
    ASSERT_TRUE(create_new_file_synced(path, "keep").has_value());
    auto stream = open_out_stream(path);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error(), std::strerror(EEXIST));
    EXPECT_EQ(read_file(path), "keep");
    // Nor a link, which would lead the writes elsewhere.
    make_symlink(out / "elsewhere", out / "link.json");
    EXPECT_FALSE(open_out_stream(out / "link.json").has_value());
    EXPECT_FALSE(std::filesystem::exists(out / "elsewhere"));
}

TEST(OutStream, NamesChooseTheCompression) {
    EXPECT_EQ(compression_for("a.json.gz"), Compression::Gzip);
    EXPECT_EQ(compression_for("A.GZ"), Compression::Gzip);
    EXPECT_EQ(compression_for("a.json.zst"), Compression::Zstd);
    EXPECT_EQ(compression_for("a.json"), Compression::None);
    EXPECT_EQ(compression_for("a.gzip"), Compression::None);
    EXPECT_EQ(compression_for("zst"), Compression::None);
    EXPECT_EQ(compression_for("-"), Compression::None);
}

// Whether the program runs at all: its version asked, as its only output.
bool have_program(const std::string& name, const std::string& version_flag) {
    return run_program({name, version_flag}).status == 0;
}

// A size as ncdu shows it ("12.0 KiB") in bytes, or -1.
double shown_bytes(const std::string& screen, const std::string& label) {
    const std::size_t at = screen.find(label);
    if (at == std::string::npos) return -1;
    const char* start = screen.c_str() + at + label.size();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start) return -1;
    while (*end == ' ') ++end;
    const std::string unit(end, std::min<std::size_t>(3, std::strlen(end)));
    double scale = 1;
    if (unit.starts_with("B")) scale = 1;
    else if (unit == "KiB") scale = 1024.0;
    else if (unit == "MiB") scale = 1024.0 * 1024;
    else return -1;
    return value * scale;
}

// The analyzers that read the format open our file and see the scan's totals.
TEST(ScanFile, NcduAndGduReadIt) {
    if (!have_program("ncdu", "-v") || !have_program("gdu", "--version")) GTEST_SKIP() << "ncdu or gdu is not installed";
    Fixture f;
    TempDir out;
    const std::string path = out / "scan.json";
    const std::string text = write_to(f.tree, f.index, path);
    const auto entries = entries_of(parse(text));
    std::uint64_t folders = 0;
    for (const auto& [p, e] : entries) folders += e.array ? 1 : 0;

    // gdu gives each folder 4 KiB of its own on import, on disk and apparent
    // alike, in place of the blocks the file gives it.
    std::uint64_t folder_blocks = 0;
    for (const auto& [p, e] : entries) folder_blocks += e.array ? e.info.value("dsize", std::uint64_t{0}) : 0;
    const auto gdu_total = [&](bool apparent) {
        std::vector<std::string> argv{"gdu", "-n", "-p", "--no-prefix", "-s", "-f", path};
        if (apparent) argv.insert(argv.begin() + 1, "-a");
        const RunResult r = run_program(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::strtoull(r.out.c_str(), nullptr, 10);
    };
    EXPECT_EQ(gdu_total(false), f.tree.allocated[0] - folder_blocks + folders * 4096);
    EXPECT_EQ(gdu_total(true), f.tree.size[0] + folders * 4096);

    // ncdu reads it and writes back the same entries, names byte for byte.
    const RunResult again = run_program({"ncdu", "-f", path, "-o", "-"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\"name\":\"bad\xff\xfename\""), std::string::npos);
    const auto reread = entries_of(parse(again.out));
    ASSERT_EQ(reread.size(), entries.size());
    for (const auto& [p, e] : entries) {
        ASSERT_TRUE(reread.contains(p)) << p;
        for (const char* key : {"asize", "dsize", "ino", "nlink", "read_error"})
            EXPECT_EQ(reread.at(p).info.value(key, json()), e.info.value(key, json())) << p << " " << key;
    }
    EXPECT_EQ(reread.at(f.dir / "skipped").info.value("excluded", ""), "pattern");

    // Its own totals show on its screen: run it in a detached terminal.
    if (!have_program("tmux", "-V")) GTEST_SKIP() << "tmux is not installed to show ncdu's screen";
    const std::string socket = "ombrel-scan-file-" + std::to_string(getpid());
    ASSERT_EQ(run_program({"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "150", "-y", "40",
                           "ncdu", "-f", path})
                  .status,
              0);
    std::string screen;
    for (int tries = 0; tries < 100 && screen.find("Items:") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        screen = run_program({"tmux", "-L", socket, "capture-pane", "-p"}).out;
    }
    run_program({"tmux", "-L", socket, "kill-server"});
    const double disk = shown_bytes(screen, "Total disk usage:");
    const double apparent = shown_bytes(screen, "Apparent size:");
    ASSERT_GE(disk, 0) << screen;
    ASSERT_GE(apparent, 0) << screen;
    // One decimal of KiB: a file counted twice would be 12 KiB off.
    EXPECT_NEAR(disk, static_cast<double>(f.tree.allocated[0]), 52.0) << screen;
    EXPECT_NEAR(apparent, static_cast<double>(f.tree.size[0]), 52.0) << screen;
    EXPECT_NE(screen.find("Items: " + std::to_string(entries.size() - 1)), std::string::npos) << screen;
}

}  // namespace
