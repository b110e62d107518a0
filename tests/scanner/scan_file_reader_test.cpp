/*
 * Tests reading scan files, the JSON exports written by ncdu and gdu, into a FileTree through
 * read_scan_file. Helpers write bytes to a temporary file and compress them with zlib or zstd.
 * Other helpers reduce a tree to its totals or to one line per node, so two reads can be compared.
 * The real exporters run on a fixture tree, and their files are checked against a direct walk;
 * handwritten texts cover escapes, compression, fields, hard links, depth and each refusal with
 * its message and byte offset. The last tests run the command-line tool on a file fed through
 * standard input and on a bad file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "jobs/progress.h"
#include "model/file_tree.h"
#include "scanner/scan_file_reader.h"
#include "temp_tree.h"

namespace {

// A failed ASSERT in a void helper returns from the helper only, so the calling test goes on
// regardless.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// A windowBits of 16 + MAX_WBITS makes deflate write a gzip header and trailer instead of a zlib
// wrapper. The output buffer is deflateBound plus spare room, so a single Z_FINISH call ends the
// stream.
std::string gzip_of(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out is the real compressed length, so the unused tail of the buffer is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes one zstd frame at level 3 into a worst-case-sized buffer, then cuts it to the length
// ZSTD_compress returns.
std::string zstd_of(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// Compressed bytes are also written under the scan.json name, so the reader must tell gzip and
// zstd apart by the bytes themselves, not by the file name.
std::expected<ScanFileTree, ScanFileError> read_text(const std::string& bytes) {
    TempDir d;
    write_bytes(d / "scan.json", bytes);
    JobProgress progress;
    return read_scan_file(d / "scan.json", progress);
}

// The totals a finished scan shows, and each counted file's size by path.
struct Totals {
    // Both values are read from the root, so they mean something only after the tree is
    // aggregated.
    std::uint64_t size, allocated;
    std::uint32_t files, folders;
    // Skips names flagged NODE_HARDLINK, so a file with several names shows up once, under the
    // name that keeps its space.
    std::map<std::string, std::uint64_t> file_sizes;
    bool operator==(const Totals&) const = default;
};

// Reads only the root's rolled-up totals, so a tree straight from the reader must be aggregated
// first.
Totals totals_of(const FileTree& tree) {
    Totals t{tree.size[0], tree.allocated[0], tree.files[0], tree.folders[0], {}};
    for (NodeId n = 0; n < tree.node_count(); ++n)
        if (!tree.is_dir(n) && !(tree.flags[n] & NODE_HARDLINK)) t.file_sizes[tree.path_of(n)] = tree.size[n];
    return t;
}

// Lets gtest print both sides when an EXPECT_EQ on Totals fails.
std::ostream& operator<<(std::ostream& os, const Totals& t) {
    os << "size " << t.size << ", allocated " << t.allocated << ", files " << t.files << ", folders " << t.folders
       << ", paths:";
    for (const auto& [path, size] : t.file_sizes) os << " " << path << "=" << size;
    return os;
}

// Every node as one line: path, size, allocated, time, flags.
std::string dump(const FileTree& tree) {
    std::string out;
    for (NodeId n = 0; n < tree.node_count(); ++n)
        out += tree.path_of(n) + "|" + std::to_string(tree.size[n]) + "|" + std::to_string(tree.allocated[n]) + "|" +
               std::to_string(tree.modified[n]) + "|" + std::to_string(tree.flags[n]) + "\n";
    return out;
}

// A synthetic export of `folders` folders of 50 files each: large enough to
// cross the readers' buffers several times.
std::string synthetic_export(int folders) {
    // The document is an array: the major and minor version, an info object, then the root folder.
    // Each folder is an array that opens with its own info object. File i of folder f gets asize
    // f*1000+i and a dsize rounded up to whole 4096-byte blocks; for example, f=2, i=3 gives 2003
    // and 4096. The tree holds 1 + folders × 51 nodes.
    std::string text = "[1,2,{\"progname\":\"test\",\"progver\":\"1\",\"timestamp\":1700000000},\n"
                       "[{\"name\":\"/data\",\"asize\":4096,\"dsize\":4096,\"dev\":7}";
    for (int f = 0; f < folders; ++f) {
        text += ",\n[{\"name\":\"folder " + std::to_string(f) + "\",\"asize\":4096}";
        for (int i = 0; i < 50; ++i)
            text += ",\n{\"name\":\"file-" + std::to_string(i) + ".txt\",\"asize\":" + std::to_string(f * 1000 + i) +
                    ",\"dsize\":" + std::to_string((f * 1000 + i + 4095) / 4096 * 4096) +
                    ",\"mtime\":" + std::to_string(1600000000 + i) + "}";
        text += "]";
    }
    return text + "]]\n";
}

// The fixture both real exporters are run on: nesting, an empty folder, a
// sparse file, three names of one file, a link, a name that is not UTF-8.
void make_fixture(const TempDir& d) {
    make_dir(d / "tree");
    make_dir(d / "tree/a");
    make_dir(d / "tree/a/b");
    make_dir(d / "tree/empty");
    make_file(d / "tree/a/one", 12345, 12345);
    make_file(d / "tree/a/b/two", 70000, 70000);
    make_file(d / "tree/sparse", 10000000, 4096);
    make_file(d / "tree/a/shared", 50000, 50000);
    // Two more names for shared make three names of one file, with one on each level of the tree.
    make_hard_link(d / "tree/a/shared", d / "tree/shared-2");
    make_hard_link(d / "tree/a/shared", d / "tree/a/b/shared-3");
    // The link target is relative to the link's own folder.
    make_symlink("a/one", d / "tree/link");
    make_file(d / "tree/bad\xff name", 7, 7);
}

struct Exporter {
    const char* name;
    std::vector<std::string> argv;  // the output file and folder follow
    // gdu writes U+FFFD for a byte that is not UTF-8, and keeps the space at
    // the first name it met rather than the smallest path.
    bool same_paths;
    // ncdu gives each folder its own blocks ("dsize"); gdu gives a folder no
    // size, so its file holds the files' space only.
    bool folder_blocks;
};

class RealExport : public ::testing::TestWithParam<Exporter> {};

// The exporter writes export.json for the fixture. A status of 127 means the program could not be
// run, so the test is skipped, not failed.
TEST_P(RealExport, ReadsBackWithTheWalksTotals) {
    TempDir d;
    make_fixture(d);
    std::vector<std::string> argv = GetParam().argv;
    argv.push_back(d / "export.json");
    argv.push_back(d / "tree");
    const RunResult r = run_program(argv);
    if (r.status == 127) GTEST_SKIP() << GetParam().name << " is not installed";
    ASSERT_EQ(r.status, 0) << r.err;

    JobProgress progress;
    auto read = read_scan_file(d / "export.json", progress);
    ASSERT_TRUE(read) << read.error().message << " at byte " << read.error().offset;
    FileTree& tree = read->tree;
    EXPECT_EQ(read->info.progname, GetParam().name);
    EXPECT_EQ(read->info.major, 1u);
    EXPECT_EQ(read->info.root_name, d / "tree");
    // The reader leaves totals for aggregate to roll up, and totals_of reads the root.
    tree.aggregate();
    const FileTree walked = walk_folder(d / "tree");
    Totals read_totals = totals_of(tree), walk_totals = totals_of(walked);
    // gdu gives a folder no blocks of its own, so each folder's st_blocks × 512 comes off the
    // walk's allocated total before the two are compared.
    if (!GetParam().folder_blocks) {
        for (NodeId n = 0; n < walked.node_count(); ++n) {
            if (!walked.is_dir(n)) continue;
            struct stat st {};
            ASSERT_EQ(lstat(walked.path_of(n).c_str(), &st), 0);
            walk_totals.allocated -= static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
    }
    // gdu changes non-UTF-8 bytes and picks another name for the shared file, so only the number
    // of counted files is compared, not their paths.
    if (!GetParam().same_paths) {
        EXPECT_EQ(read_totals.file_sizes.size(), walk_totals.file_sizes.size());
        read_totals.file_sizes.clear();
        walk_totals.file_sizes.clear();
    }
    EXPECT_EQ(read_totals, walk_totals);
    // Three names, one file: its space counts once.
    int further_names = 0;
    for (NodeId n = 0; n < tree.node_count(); ++n) further_names += (tree.flags[n] & NODE_HARDLINK) != 0;
    EXPECT_EQ(further_names, 2);
    EXPECT_EQ(progress.done.load(), tree.node_count() + 1) << "the link is read and left out";
}

// The last argument names each instance after its exporter, giving test names such as
// Exporters/RealExport.ReadsBackWithTheWalksTotals/ncdu.
INSTANTIATE_TEST_SUITE_P(Exporters, RealExport,
                         ::testing::Values(Exporter{"ncdu", {"ncdu", "-0", "-o"}, true, true},
                                           Exporter{"gdu", {"gdu", "-n", "-p", "-o"}, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The name mixes a high Latin-1 byte with bytes that are never valid UTF-8. The tree must hold
// just the root and this file, named with the same bytes that are on disk.
TEST(ScanFileReader, NcduKeepsANameThatIsNotUtf8ByteForByte) {
    TempDir d;
    make_dir(d / "tree");
    const std::string odd = std::string("caf\xe9 \xff\xfe.txt");
    make_file(d / ("tree/" + odd), 3, 3);
    const RunResult r = run_program({"ncdu", "-0", "-o", d / "export.json", d / "tree"});
    if (r.status == 127) GTEST_SKIP() << "ncdu is not installed";
    ASSERT_EQ(r.status, 0) << r.err;
    auto read = read_text(read_file(d / "export.json"));
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->tree.node_count(), 2u);
    EXPECT_EQ(read->tree.name(1), odd);
}

TEST(ScanFileReader, DecodesEscapesAndKeepsRawBytes) {
    const struct {
        const char* json;
        std::string bytes;
    } cases[] = {
        {"raw \xff\xfe bytes", "raw \xff\xfe bytes"},
        {"\\u00e9\\u0041", "\xc3\xa9" "A"},
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
        {"lone \\ud800 half", "lone \xef\xbf\xbd half"},
        {"lone \\ud800", "lone \xef\xbf\xbd"},
        {"low \\udc00 first", "low \xef\xbf\xbd first"},
        {"\\\" \\\\ \\b\\f\\n\\r\\t", "\" \\ \b\f\n\r\t"},
    };
    for (const auto& c : cases) {
        auto read = read_text(std::string("[1,2,{},[{\"name\":\"/r\"},{\"name\":\"") + c.json + "\"}]]");
        ASSERT_TRUE(read) << c.json << ": " << read.error().message;
        ASSERT_EQ(read->tree.node_count(), 2u);
        EXPECT_EQ(read->tree.name(1), c.bytes) << c.json;
    }
}

// Each split falls at half the text, usually inside a token, so the reader must carry its parsing
// state across gzip member and zstd frame boundaries. Every form must dump node for node like the
// plain read.
TEST(ScanFileReader, CompressedInputsGiveTheSameTree) {
    const std::string text = synthetic_export(200);
    ASSERT_GT(text.size(), 600000u) << "must cross the buffers";
    auto plain = read_text(text);
    ASSERT_TRUE(plain) << plain.error().message;
    const std::size_t half = text.size() / 2;
    const struct {
        const char* what;
        std::string bytes;
        Compression compression;
    } inputs[] = {
        {"gzip", gzip_of(text), Compression::Gzip},
        {"zstd", zstd_of(text), Compression::Zstd},
        {"two gzip members", gzip_of(text.substr(0, half)) + gzip_of(text.substr(half)), Compression::Gzip},
        {"two zstd frames", zstd_of(text.substr(0, half)) + zstd_of(text.substr(half)), Compression::Zstd},
    };
    for (const auto& in : inputs) {
        auto read = read_text(in.bytes);
        ASSERT_TRUE(read) << in.what << ": " << read.error().message;
        EXPECT_EQ(read->info.compression, in.compression) << in.what;
        EXPECT_EQ(dump(read->tree), dump(plain->tree)) << in.what;
    }
    // 1 root + 200 folders × (1 folder + 50 files) = 10,201 nodes.
    EXPECT_EQ(plain->tree.node_count(), 1u + 200 * 51);
}

TEST(ScanFileReader, ReportsProgressAndHonoursCancel) {
    TempDir d;
    const std::string text = synthetic_export(100);
    write_bytes(d / "scan.json.gz", gzip_of(text));
    JobProgress progress;
    auto read = read_scan_file(d / "scan.json.gz", progress);
    ASSERT_TRUE(read) << read.error().message;
    // done counts nodes: 1 + 100 × 51 = 5101.
    EXPECT_EQ(progress.done.load(), 1u + 100 * 51);
    EXPECT_EQ(progress.bytes.load(), gzip_of(text).size()) << "the file's bytes, not the text's";

    // With cancel set before the call, reading stops at once, and the error is marked as a cancel,
    // not as bad input.
    JobProgress cancelled;
    cancelled.cancel = true;
    auto stopped = read_scan_file(d / "scan.json.gz", cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().cancelled);
}

// Unknown fields, including nested arrays, objects, null and a negative fraction, are skipped, and
// so is any element after the root folder. Each dump line is path|size|allocated|modified|flags. A
// negative mtime reads as 0, and a missing dsize gives 0 allocated. Excluded entries keep none of
// their sizes. The notreg entry that has an asize is left out of the tree, while the one that has
// only a mode stays with size 0.
TEST(ScanFileReader, ReadsFieldsAndIgnoresUnknownOnes) {
    const std::string text =
        "[1,7,{\"progname\":\"writer\",\"progver\":\"2.1\",\"timestamp\":1234567890,\"extra\":{\"a\":[1,{}]}},\n"
        "[{\"name\":\"/root\",\"dev\":3,\"future\":[[],{\"k\":null}],\"mtime\":1000},\n"
        "{\"name\":\"file\",\"asize\":100,\"dsize\":4096,\"mtime\":1600000000,\"uid\":1,\"gid\":2,\"mode\":33188,"
        "\"x\":-1.5e3},\n"
        "{\"name\":\"old\",\"asize\":1,\"mtime\":-5},\n"
        "{\"name\":\"kept out\",\"asize\":99,\"dsize\":99,\"excluded\":\"pattern\"},\n"
        "{\"name\":\"mount\",\"excluded\":\"otherfs\"},\n"
        "{\"name\":\"gdu mount\",\"excluded\":\"othfs\"},\n"
        "{\"name\":\"folder kept out\",\"excluded\":\"pattern\",\"mode\":16877},\n"
        "{\"name\":\"link\",\"asize\":5,\"notreg\":true},\n"
        "{\"name\":\"fifo\",\"notreg\":true,\"mode\":4480},\n"
        "[{\"name\":\"locked\",\"read_error\":true,\"asize\":4096,\"dsize\":4096}]],\n"
        "\"later element\"]";
    auto read = read_text(text);
    ASSERT_TRUE(read) << read.error().message << " at " << read.error().offset;
    EXPECT_EQ(read->info.minor, 7u);
    EXPECT_EQ(read->info.progname, "writer");
    EXPECT_EQ(read->info.progver, "2.1");
    EXPECT_EQ(read->info.timestamp, 1234567890u);
    EXPECT_EQ(dump(read->tree),
              "/root|0|0|1000|1\n"
              "/root/file|100|4096|1600000000|0\n"
              "/root/old|1|0|0|0\n"
              "/root/kept out|0|0|0|16\n"
              "/root/mount|0|0|0|48\n"
              "/root/gdu mount|0|0|0|48\n"
              "/root/folder kept out|0|0|0|17\n"
              "/root/fifo|0|0|0|0\n"
              "/root/locked|0|4096|0|3\n");  // a folder's own blocks, never its own apparent size
}

// Names of one file: ncdu marks every name (hlnkc, nlink), the byte-wise
// smallest path keeps the space; an identity on another device is another
// file; gdu marks only the names after the first.
TEST(ScanFileReader, CountsEachHardLinkedFileOnce) {
    // x, y and z share inode 9 on device 1. y keeps the space although it alone lacks hlnkc,
    // because /r/a/y is the byte-wise smallest path. w has the same inode under device 2, so it
    // counts as its own file. alone is the only name of inode 5. All five names end up in
    // linked_names.
    const std::string ncdu =
        "[1,2,{\"progname\":\"ncdu\"},[{\"name\":\"/r\",\"dev\":1},"
        "[{\"name\":\"b\"},{\"name\":\"x\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"hlnkc\":true,\"nlink\":3}],"
        "{\"name\":\"z\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"hlnkc\":true,\"nlink\":3},"
        "[{\"name\":\"a\"},{\"name\":\"y\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"nlink\":3}],"
        "[{\"name\":\"other dev\",\"dev\":2},{\"name\":\"w\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"hlnkc\":true}],"
        "{\"name\":\"alone\",\"asize\":10,\"dsize\":4096,\"ino\":5,\"hlnkc\":true,\"nlink\":2}]]";
    auto read = read_text(ncdu);
    ASSERT_TRUE(read) << read.error().message;
    FileTree& tree = read->tree;
    std::map<std::string, bool> further;
    for (NodeId n = 0; n < tree.node_count(); ++n)
        if (!tree.is_dir(n)) further[tree.path_of(n)] = (tree.flags[n] & NODE_HARDLINK) != 0;
    const std::map<std::string, bool> expected{{"/r/a/y", false}, {"/r/b/x", true}, {"/r/z", true},
                                               {"/r/other dev/w", false}, {"/r/alone", false}};
    EXPECT_EQ(further, expected);
    EXPECT_EQ(tree.linked_names.size(), 5u);
    tree.aggregate();
    // Inode 9 on device 1 counts once (100), w adds 100 and alone adds 10, giving 210; three files
    // of one 4096-byte block give the allocated total.
    EXPECT_EQ(tree.size[0], 210u);
    EXPECT_EQ(tree.allocated[0], 3u * 4096);

    // gdu flags only a later name. second counts as a further name of first even though first
    // carries no ino, so its 100 bytes are left out of the total.
    const std::string gdu =
        "[1,2,{\"progname\":\"gdu\"},[{\"name\":\"/r\"},"
        "{\"name\":\"first\",\"asize\":100,\"dsize\":4096},"
        "{\"name\":\"second\",\"asize\":100,\"dsize\":4096,\"ino\":9,\"hlnkc\":true}]]";
    auto g = read_text(gdu);
    ASSERT_TRUE(g) << g.error().message;
    g->tree.aggregate();
    EXPECT_EQ(g->tree.size[0], 100u);
    EXPECT_EQ(g->tree.flags[2], NODE_HARDLINK);
}

// Nests `levels` folders, each named d, inside the root, puts `inner` at the innermost point, and
// closes every bracket, so the result is one root plus `levels` nodes.
std::string nested(std::size_t levels, const std::string& inner = "") {
    std::string text = "[1,2,{},[{\"name\":\"/r\"}";
    for (std::size_t i = 0; i < levels; ++i) text += ",[{\"name\":\"d\"}";
    text += inner;
    text += std::string(levels, ']');
    return text + "]]";
}

TEST(ScanFileReader, AcceptsDeepTreesWithinTheLimit) {
    // The file's array and the root's take two levels.
    auto read = read_text(nested(SCAN_FILE_MAX_DEPTH - 2));
    ASSERT_TRUE(read) << read.error().message;
    // The root plus SCAN_FILE_MAX_DEPTH - 2 nested folders.
    EXPECT_EQ(read->tree.node_count(), SCAN_FILE_MAX_DEPTH - 1);
}

// Each text must be refused with a message containing the fragment and with the offset of the byte
// where the fault was found; a cut input reports its own length. For example, in "object closed by
// ]", the text after head is ,{"name":"a"] and the ']' sits at position 12.
TEST(ScanFileReader, RefusesBadInputWithItsOffset) {
    const std::string head = "[1,2,{\"progname\":\"t\"},[{\"name\":\"/r\"}";
    const std::string file = head + ",{\"name\":\"a\",\"asize\":12}]]";
    const std::string long_name = head + ",{\"name\":\"" + std::string(70000, 'n') + "\"}]]";
    // One nested folder more than the depth test above accepts.
    const std::string deep = nested(SCAN_FILE_MAX_DEPTH - 1);
    const std::string folder = ",[{\"name\":\"d\"}";
    // The unknown field's value nests SCAN_FILE_MAX_DEPTH arrays, so skipped values count toward
    // the same depth limit as folders.
    const std::string deep_field = head + ",{\"name\":\"a\",\"x\":" + std::string(SCAN_FILE_MAX_DEPTH, '[') +
                                   std::string(SCAN_FILE_MAX_DEPTH, ']') + "}]]";
    const std::string gz = gzip_of(file);
    const std::string zst = zstd_of(file);
    // Where the offset must point: the start of `marker` in the text, or its end.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
        std::size_t offset;
    };
    // Gives the offset of the first match of the marker in the text.
    const auto at = [](const std::string& text, const std::string& marker) { return text.find(marker); };
    const Case cases[] = {
        {"empty", "", "ends early", 0},
        {"cut after the header", file.substr(0, 14), "ends early", 14},
        {"cut in a name", file.substr(0, at(file, "a\"") + 1), "ends early", at(file, "a\"") + 1},
        {"cut in a number", file.substr(0, at(file, "12") + 1), "ends early", at(file, "12") + 1},
        {"cut before the last bracket", file.substr(0, file.size() - 1), "ends early", file.size() - 1},
        {"object closed by ]", head + ",{\"name\":\"a\"]]]", "expected ',' or '}'", head.size() + 12},
        {"folder closed by }", head + ",{\"name\":\"a\"}}]", "expected ',' or ']'", head.size() + 13},
        {"folder without info", "[1,2,{},[[{\"name\":\"x\"}]]]", "info object", 9},
        {"file as root", "[1,2,{},{\"name\":\"x\"}]", "'[' opening the scanned folder", 8},
        {"bad literal", head + ",{\"name\":\"a\",\"hlnkc\":tru}]]", "expected a value", head.size() + 24},
        {"single quotes", head + ",{\"name\":'a'}]]", "must be a string", head.size() + 9},
        {"control byte", head + ",{\"name\":\"a\nb\"}]]", "control character", head.size() + 11},
        {"bad escape", head + ",{\"name\":\"a\\qb\"}]]", "escape", head.size() + 12},
        {"huge number", head + ",{\"name\":\"a\",\"asize\":9223372036854775808}]]", "beyond 2^63",
         head.size() + 21},
        {"sizes adding up past 2^63", head + ",{\"name\":\"a\",\"asize\":9223372036854775807},{\"name\":\"b\",\"asize\":1}]]",
         "add up to more than", head.size() + 64},  // just past the entry that tips it
        {"negative size", head + ",{\"name\":\"a\",\"dsize\":-1}]]", "at least 0", head.size() + 21},
        {"fraction size", head + ",{\"name\":\"a\",\"asize\":1.5}]]", "whole number", head.size() + 21},
        {"leading zero", head + ",{\"name\":\"a\",\"asize\":012}]]", "leading zero", head.size() + 22},
        {"wrong major version", "[2,0,{},[{\"name\":\"/r\"}]]", "version 2", 1},
        {"no name", head + ",{\"asize\":1}]]", "without a name", head.size() + 12},
        {"slash in a name", head + ",{\"name\":\"../x\"}]]", "not one file name", head.size() + 16},
        {"data after the end", file + " x", "more data", file.size() + 1},
                // Just past the '[' of the folder one level too deep.
        {"deep folders", deep, "deeper than 10000", at(deep, folder) + folder.size() * (SCAN_FILE_MAX_DEPTH - 2) + 2},
        // At the '[' one level too deep: the file, the root and the object take three.
        {"deep unknown field", deep_field, "deeper than 10000", head.size() + 17 + SCAN_FILE_MAX_DEPTH - 3},
        {"long name", long_name, "longer than 65,535", 0},
        {"cut gzip", gz.substr(0, gz.size() - 9), "gzip data ends early", gz.size() - 9},
        {"corrupt zstd", zst.substr(0, 4) + std::string(40, '\x55'), "corrupt zstd", 4},
    };
    for (const Case& c : cases) {
        auto read = read_text(c.text);
        ASSERT_FALSE(read) << c.what;
        EXPECT_NE(read.error().message.find(c.message), std::string::npos)
            << c.what << ": " << read.error().message;
        // The length check runs as buffers are filled, so the offset can fall anywhere in the
        // buffer after the limit is crossed.
        if (std::string_view(c.what) == "long name") {
            // Refused once past the limit, within one buffer of it.
            EXPECT_GE(read.error().offset, head.size() + 10 + SCAN_FILE_MAX_NAME) << c.what;
            EXPECT_LT(read.error().offset, head.size() + 10 + SCAN_FILE_MAX_NAME + (1u << 18)) << c.what;
        } else {
            EXPECT_EQ(read.error().offset, c.offset) << c.what << ": " << read.error().message;
        }
    }
}

// A name of 2 GiB streamed through a pipe: refused after the first 64 KiB,
// with only a few buffers' worth ever read.
TEST(ScanFileReader, RefusesAHugeNameWhileItStreams) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // SIGPIPE is ignored so that, once the reader closes its end, write fails with an error
    // instead of ending the process. The old handler comes back after the join.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] {
        const std::string head = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"";
        const std::string block(1 << 16, 'n');
        bool ok = write(fds[1], head.data(), head.size()) == static_cast<ssize_t>(head.size());
        // Sends up to 2 GiB in 64 KiB blocks and stops at the first short or failed write.
        for (std::uint64_t sent = 0; ok && sent < (std::uint64_t{2} << 30); sent += block.size()) {
            ok = write(fds[1], block.data(), block.size()) == static_cast<ssize_t>(block.size());
            if (ok) written += block.size();
        }
        close(fds[1]);
    });
    JobProgress progress;
    // The /dev/fd path opens the pipe's read end by name, so the reader sees a stream with no size
    // to check in advance.
    auto read = read_scan_file("/dev/fd/" + std::to_string(fds[0]), progress);
    // Closing the read end makes the writer's next write fail, which lets the writer finish and
    // the join return.
    close(fds[0]);
    writer.join();
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("longer than 65,535"), std::string::npos) << read.error().message;
    // Under 4 MiB sent means reading stopped within a few buffers of the 64 KiB limit, not at the
    // end of the stream.
    EXPECT_LT(written.load(), std::uint64_t{4} << 20);
}

// A folder is refused with a message that names it as a folder, and a missing path gives the
// system's "No such file" text.
TEST(ScanFileReader, OpensOnlyFilesAndPipes) {
    TempDir d;
    JobProgress progress;
    const auto folder = read_scan_file(d.path, progress);
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("folder"), std::string::npos) << folder.error().message;
    const auto missing = read_scan_file(d / "none", progress);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("No such file"), std::string::npos) << missing.error().message;
}

// The zstd file is fed to the tool as standard input and read with "--open -". Its rows are
// compared with a walk of the same tree, minus the fields the file cannot supply.
TEST(ScanTool, OpensAScanFileFromStandardInput) {
    TempDir d;
    make_dir(d / "tree");
    make_file(d / "tree/one", 300, 300);
    make_file(d / "tree/two", 200, 200);
    const std::string text = "[1,2,{},[{\"name\":\"" + d.path + "/tree\"},{\"name\":\"one\",\"asize\":300},"
                             "{\"name\":\"two\",\"asize\":200}]]";
    write_bytes(d / "scan.json.zst", zstd_of(text));
    const RunResult piped =
        run_program({OMBREL_SCAN_TOOL, "--open", "-", "--tsv", "-"}, -1, "", d / "scan.json.zst");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const RunResult walked = run_program({OMBREL_SCAN_TOOL, "--engine", "walk", "--tsv", "-", d / "tree"});
    ASSERT_EQ(walked.status, 0) << walked.err;
    // Same rows but the allocated field, which the file leaves out.
    const auto without_allocated = [](const std::string& rows) {
        std::string out;
        std::size_t start = 0;
        while (start < rows.size()) {
            const std::size_t end = rows.find('\n', start);
            std::string line = rows.substr(start, end - start);
            std::size_t tab = 0;
            // After three finds, tab points just past the third tab, at the start of the fourth
            // field. The erase that follows removes that field's text and keeps its tabs.
            for (int i = 0; i < 3; ++i) tab = line.find('\t', tab) + 1;
            line.erase(tab, line.find('\t', tab) - tab);
            // The time is the walk's own too.
            line.erase(line.rfind('\t', line.rfind('\t') - 1));
            out += line + "\n";
            start = end + 1;
        }
        return out;
    };
    EXPECT_EQ(without_allocated(piped.out), without_allocated(walked.out));
    // The summary on standard error names the source as a scan file.
    EXPECT_NE(piped.err.find("(scan file)"), std::string::npos) << piped.err;
}

// A bad file gives status 1 and one error line naming the tool, the file, the fault and the byte
// of the stray '}'. Status 2 marks a misuse of the options: a file together with a PATH, or a scan
// option together with --open.
TEST(ScanTool, NamesTheFileAndByteOfABadScanFile) {
    TempDir d;
    const std::string bad = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\"}}]";
    write_bytes(d / "bad.json", bad);
    const RunResult r = run_program({OMBREL_SCAN_TOOL, "--open", d / "bad.json", "--largest", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ombrel-scan: " + (d / "bad.json") + ": expected ',' or ']' in a folder's list, found '}' at byte " +
                         std::to_string(bad.rfind('}')) + "\n");
    const RunResult both = run_program({OMBREL_SCAN_TOOL, "--open", d / "bad.json", d.path});
    EXPECT_EQ(both.status, 2) << "a file and a PATH";
    const RunResult walk_option = run_program({OMBREL_SCAN_TOOL, "--open", d / "bad.json", "--engine", "walk"});
    EXPECT_EQ(walk_option.status, 2) << "an option of a scan";
}

}  // namespace
