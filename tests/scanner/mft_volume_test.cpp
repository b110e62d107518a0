// NTFS volumes built at test time: mkntfs on a file, mounted with ntfs-3g,
// populated through the mount, unmounted, then read by the MFT reader and
// compared with a walk of the same volume mounted again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "scanner/exclude_rules.h"
#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/mft_scan.h"
#include "scanner/scan_driver.h"
#include "scanner/scan_feed.h"
#include "scanner/walker.h"
#include "temp_tree.h"

namespace {

bool have_ntfs_tools() {
    return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 && run_program({"which", "mkntfs"}).status == 0 &&
           run_program({"which", "ntfs-3g"}).status == 0;
}

struct Mount {
    std::string at;
    bool mounted = false;
    Mount(const std::string& image, const std::string& dir) : at(dir) {
        mounted = run_program({"ntfs-3g", image, dir}).status == 0;
    }
    void unmount() {
        if (mounted) run_program({"umount", at});
        mounted = false;
    }
    ~Mount() { unmount(); }
};

void write_bytes(const std::string& path, std::size_t n, unsigned seed) {
    std::string data(n, 0);
    std::mt19937 rng(seed);
    for (auto& c : data) c = static_cast<char>(rng());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, data.data(), n), static_cast<ssize_t>(n));
    close(fd);
}

// Every kind of record the reader must decode.
void populate(const std::string& root) {
    make_dir(root + "/docs");
    make_dir(root + "/docs/deep");
    make_dir(root + "/docs/deep/deeper");
    make_dir(root + "/empty");
    make_dir(root + "/packed");
    write_bytes(root + "/docs/tiny.txt", 12, 1);              // resident
    write_bytes(root + "/docs/deep/big.bin", 300000, 2);      // non-resident
    write_bytes(root + "/docs/deep/deeper/leaf", 5000, 3);
    make_file(root + "/sparse.img", 50 << 20, 0);             // a hole
    write_bytes(root + "/😀 emoji 𝄞.txt", 777, 4);           // surrogate pairs in UTF-16
    // Files in a compressed folder are compressed.
    const std::uint32_t compressed = 0x800;
    ASSERT_EQ(setxattr((root + "/packed").c_str(), "system.ntfs_attrib", &compressed, sizeof compressed, 0), 0)
        << std::strerror(errno);
    {
        const std::string text(200000, 'z');
        const int fd = open((root + "/packed/zeros.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    // An alternate data stream adds nothing to the size.
    write_bytes(root + "/docs/with-stream", 1000, 5);
    const std::string stream(5000, 's');
    ASSERT_EQ(setxattr((root + "/docs/with-stream").c_str(), "user.extra", stream.data(), stream.size(), 0), 0)
        << std::strerror(errno);
    // Hard links within and across folders.
    write_bytes(root + "/docs/shared.bin", 40000, 6);
    make_hard_link(root + "/docs/shared.bin", root + "/docs/shared-again.bin");
    make_hard_link(root + "/docs/shared.bin", root + "/docs/deep/shared-elsewhere.bin");
    // Enough long names for one file that they spill into an extension record.
    write_bytes(root + "/many-names", 3000, 7);
    for (int i = 0; i < 24; ++i)
        make_hard_link(root + "/many-names", root + "/docs/deep/" + std::string(100, 'n') + std::to_string(i));
    // An explicit DOS name.
    write_bytes(root + "/Long File Name.document", 64, 8);
    const char dos[] = "LONGFI~9.DOC";
    ASSERT_EQ(setxattr((root + "/Long File Name.document").c_str(), "system.ntfs_dos_name", dos, std::strlen(dos), 0), 0)
        << std::strerror(errno);
    // Deleted files leave free records behind.
    for (int i = 0; i < 20; ++i) write_bytes(root + "/gone" + std::to_string(i), 2000, 9);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(unlink((root + "/gone" + std::to_string(i)).c_str()), 0);
}

// A few folders and files, for volumes whose clusters rule out compression.
void populate_plain(const std::string& root) {
    make_dir(root + "/a");
    make_dir(root + "/a/b");
    make_dir(root + "/empty");
    write_bytes(root + "/a/small", 10, 1);
    write_bytes(root + "/a/b/bigger", 300000, 2);
    write_bytes(root + "/top", 5000, 3);
    for (int i = 0; i < 40; ++i) write_bytes(root + "/a/many" + std::to_string(i), 100 * i, 10 + i);
    write_bytes(root + "/a/linked", 7000, 4);
    make_hard_link(root + "/a/linked", root + "/a/b/linked-again");
}

std::string make_image(const TempDir& d, const std::string& name, std::uint64_t bytes, bool populated,
                       std::uint32_t cluster = 0, void (*fill)(const std::string&) = populate,
                       std::uint32_t sector = 0) {
    const std::string image = d / name;
    make_file(image, bytes);
    std::vector<std::string> argv{"mkntfs", "-F", "-Q", "-q"};
    if (cluster) argv.insert(argv.end(), {"-c", std::to_string(cluster)});
    if (sector) argv.insert(argv.end(), {"-s", std::to_string(sector)});
    argv.push_back(image);
    if (run_program(argv).status != 0) return "";
    if (populated) {
        make_dir(d / (name + ".mnt"));
        Mount m(image, d / (name + ".mnt"));
        if (!m.mounted) return "";
        fill(d / (name + ".mnt"));
    }
    return image;
}

struct Listing {
    std::map<std::string, std::pair<bool, std::uint64_t>> entries;  // relative path -> (folder, size)
    std::uint64_t size = 0, files = 0, folders = 0;
};

// Relative paths under the root, leaving out what only the MFT shows.
Listing listing(const FileTree& t) {
    Listing l;
    const std::string root = t.path_of(0);
    for (NodeId i = 1; i < t.node_count(); ++i) {
        std::string rel = t.path_of(i).substr(root.size() + (root.back() == '/' ? 0 : 1));
        if (rel.starts_with("$") || rel.starts_with("System Volume Information")) continue;
        l.entries[rel] = {t.is_dir(i), t.is_dir(i) ? 0 : t.size[i]};
    }
    for (NodeId c = 1; c < t.node_count(); ++c) {
        if (t.parent[c] != 0) continue;
        const std::string_view n = t.name(c);
        if (n.starts_with("$") || n == "System Volume Information") continue;
        l.size += t.size[c];
        l.files += t.files[c];
        l.folders += t.folders[c] + (t.is_dir(c) ? 1 : 0);
    }
    return l;
}

class MftVolume : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_ntfs_tools()) GTEST_SKIP() << "needs root, /dev/fuse, mkntfs and ntfs-3g";
    }
};

TEST_F(MftVolume, AgreesWithAWalkOfTheMountedVolume) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 96 << 20, true);
    ASSERT_FALSE(image.empty());
    JobProgress progress;
    auto mft = scan_mft(image, "/vol", progress);
    ASSERT_TRUE(mft) << mft.error().message;
    FileTree& m = *mft;
    m.aggregate();
    EXPECT_EQ(progress.done.load(), progress.total.load());
    EXPECT_GT(progress.total.load(), 0u);

    make_dir(d / "walk");
    Mount mount(image, d / "walk");
    ASSERT_TRUE(mount.mounted);
    const FileTree w = walk_folder(d / "walk");
    mount.unmount();

    const Listing a = listing(m), b = listing(w);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(a.folders, b.folders);
    EXPECT_EQ(progress.bytes.load(), m.size[0]);

    std::map<std::string, NodeId> by_path;
    for (NodeId i = 1; i < m.node_count(); ++i) by_path[m.path_of(i)] = i;
    ASSERT_TRUE(by_path.contains("/vol/Long File Name.document"));
    EXPECT_FALSE(by_path.contains("/vol/LONGFI~9.DOC"));
    EXPECT_EQ(m.allocated[by_path["/vol/docs/tiny.txt"]], 0u);           // resident
    EXPECT_EQ(m.allocated[by_path["/vol/sparse.img"]], 0u);              // all hole
    EXPECT_LT(m.allocated[by_path["/vol/packed/zeros.txt"]], 200000u);   // compressed size
    EXPECT_EQ(m.size[by_path["/vol/docs/with-stream"]], 1000u);
    // Three names, one of them primary; the many names all arrive.
    int shared_primary = 0, shared_links = 0, many = 0;
    for (NodeId i = 1; i < m.node_count(); ++i) {
        const std::string_view n = m.name(i);
        if (n.starts_with("shared")) (m.flags[i] & NODE_HARDLINK ? shared_links : shared_primary)++;
        if (n.starts_with("nnnn") || n == "many-names") ++many;
    }
    EXPECT_EQ(shared_primary, 1);
    EXPECT_EQ(shared_links, 2);
    EXPECT_EQ(many, 25);
}

// The exclude rules leave out the same entries through the MFT as through a
// walk of the mounted volume: listed, flagged, empty, nothing below them.
TEST_F(MftVolume, ExcludeRulesAgreeWithTheWalk) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 96 << 20, true);
    ASSERT_FALSE(image.empty());
    auto rules = compile_exclude_rules(std::vector<std::string>{"/docs/deep/deeper", "packed/", "*.txt", "Long ?ile*"});
    ASSERT_TRUE(rules) << rules.error();
    ScanOptions options;
    options.exclude = std::make_shared<const ExcludeRules>(std::move(*rules));
    JobProgress progress;
    auto mft = scan_mft(image, "/vol", progress, options);
    ASSERT_TRUE(mft) << mft.error().message;
    FileTree& m = *mft;
    m.aggregate();

    make_dir(d / "walk");
    Mount mount(image, d / "walk");
    ASSERT_TRUE(mount.mounted);
    FileTree w;
    w.push_node(NO_NODE, d / "walk", 0, 0, 0, NODE_DIR);
    JobProgress walked;
    walk_tree(w, 0, d / "walk", walked, options);
    w.aggregate();
    mount.unmount();

    const auto excluded = [](const FileTree& t) {
        std::set<std::string> out;
        const std::string root = t.path_of(0);
        for (NodeId i = 1; i < t.node_count(); ++i) {
            if (!(t.flags[i] & NODE_EXCLUDED)) continue;
            out.insert(t.path_of(i).substr(root.size() + 1));
            EXPECT_EQ(t.size[i], 0u) << t.path_of(i);
        }
        return out;
    };
    EXPECT_EQ(excluded(m), (std::set<std::string>{"Long File Name.document", "docs/deep/deeper", "docs/tiny.txt",
                                                  "packed", "\xF0\x9F\x98\x80 emoji \xF0\x9D\x84\x9E.txt"}));
    EXPECT_EQ(excluded(m), excluded(w));
    const Listing a = listing(m), b = listing(w);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.size, b.size);
    for (NodeId i = 1; i < m.node_count(); ++i)
        EXPECT_FALSE(m.flags[m.parent[i]] & NODE_EXCLUDED) << m.path_of(i) << " was read below an excluded folder";
}

// A folder of many names, whose index no longer fits in its record, and one
// of a few names, whose index does.
void populate_folders(const std::string& root) {
    make_dir(root + "/few");
    make_dir(root + "/many");
    write_bytes(root + "/few/one", 10, 1);
    for (int i = 0; i < 200; ++i) make_file(root + "/many/a-fairly-long-file-name-number-" + std::to_string(i), 0);
}

// The allocated size of the folder's "$I30" index allocation, as ntfsinfo
// (of the ntfs-3g tools) reads it from the image; 0 without one.
std::uint64_t index_allocation(const std::string& image, const std::string& folder) {
    const RunResult r = run_program({"ntfsinfo", "-F", folder, image});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t attribute = r.out.find("$INDEX_ALLOCATION");
    if (attribute == std::string::npos) return 0;
    const std::string key = "Allocated size:";
    const std::size_t at = r.out.find(key, attribute);
    EXPECT_NE(at, std::string::npos) << r.out;
    return at == std::string::npos ? 0 : std::strtoull(r.out.c_str() + at + key.size(), nullptr, 10);
}

// A folder's own space on disk is its index's clusters: what a folder of
// 200 empty files occupies, though its files hold nothing; a small index
// lies in the folder's record and takes none.
TEST_F(MftVolume, FoldersCountTheirIndexClusters) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 32 << 20, true, 0, populate_folders);
    ASSERT_FALSE(image.empty());
    JobProgress progress;
    auto mft = scan_mft(image, "/vol", progress);
    ASSERT_TRUE(mft) << mft.error().message;
    const FileTree& m = *mft;  // not aggregated: every folder holds its own blocks only
    std::map<std::string, NodeId> by_path;
    for (NodeId i = 0; i < m.node_count(); ++i) by_path[m.path_of(i)] = i;
    const std::uint64_t many = index_allocation(image, "/many");
    EXPECT_GE(many, 8192u);
    EXPECT_EQ(m.allocated[by_path.at("/vol/many")], many);
    EXPECT_EQ(m.size[by_path.at("/vol/many")], 0u);
    EXPECT_EQ(index_allocation(image, "/few"), 0u);
    EXPECT_EQ(m.allocated[by_path.at("/vol/few")], 0u);
    EXPECT_EQ(m.allocated[0], index_allocation(image, "/"));
}

TEST_F(MftVolume, CancelledScanSendsNothingAndDoesNotWalk) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 32 << 20, false);
    ASSERT_FALSE(image.empty());
    JobProgress progress;
    progress.cancel = true;
    auto r = scan_mft(image, image, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cancelled");

    // Through the driver: a cancelled scan ends without a result.
    JobProgress cancelled;
    cancelled.cancel = true;
    EXPECT_FALSE(run_scan(choose_source(image, {}), {}, cancelled).has_value());
}

// Stopped with what was read kept, the reader gives the records it read, its
// root flagged as incomplete (which folders lack later records cannot be
// told); stopped before the first, the root alone.
TEST_F(MftVolume, StoppedScanKeepsTheRecordsRead) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 32 << 20, false);
    ASSERT_FALSE(image.empty());
    JobProgress progress;
    progress.keep_partial = true;
    progress.cancel = true;
    auto r = scan_mft(image, "/vol", progress);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->node_count(), 1u);
    EXPECT_EQ(r->name(0), "/vol");
    EXPECT_EQ(r->flags[0], NODE_DIR | NODE_UNREADABLE | NODE_NOT_READ);

    JobProgress driven;
    driven.keep_partial = true;
    driven.cancel = true;
    std::optional<ScanResult> kept = run_scan(choose_source(image, {}), {}, driven);
    ASSERT_TRUE(kept && *kept);
    EXPECT_TRUE((*kept)->used_mft);
    EXPECT_TRUE((*kept)->stopped);
}

// Asked for, the reader publishes the tree of the records read so far: totals
// rolled up, sorted, marked as a tree still being read whose ids are its own.
TEST_F(MftVolume, PublishesWhatItHasReadWhenAsked) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 96 << 20, true);
    ASSERT_FALSE(image.empty());
    ScanOptions options;
    options.feed = std::make_shared<ScanFeed>();
    options.feed->wanted = true;
    JobProgress progress;
    auto mft = scan_mft(image, "/vol", progress, options);
    ASSERT_TRUE(mft) << mft.error().message;
    mft->aggregate();
    std::shared_ptr<ScanData> shown;
    ASSERT_TRUE(take_snapshot(*options.feed, shown));
    const ScanData& s = *shown;
    EXPECT_EQ(s.state, TreeState::Reading);
    EXPECT_TRUE(s.used_mft);
    EXPECT_FALSE(s.paths_on_disk);
    EXPECT_FALSE(s.ids_carry_over);
    EXPECT_EQ(s.generation, 1u);
    EXPECT_FALSE(options.feed->wanted);
    // One chunk holds this volume's records: the snapshot is all of them.
    EXPECT_EQ(s.tree.node_count(), mft->node_count());
    EXPECT_EQ(s.tree.size[0], mft->size[0]);
    EXPECT_EQ(s.tree.files[0], mft->files[0]);
    for (NodeId i = 0; i < s.tree.node_count(); ++i) {
        const auto kids = s.index.children_of(i);
        for (std::size_t k = 1; k < kids.size(); ++k) ASSERT_GE(s.tree.size[kids[k - 1]], s.tree.size[kids[k]]);
    }
}

TEST_F(MftVolume, DamagedImagesFailCleanly) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 16 << 20, false);
    ASSERT_FALSE(image.empty());
    const std::string original = read_file(image);
    const auto variant = [&](const std::string& name, auto change) {
        std::string bytes = original;
        change(bytes);
        const std::string path = d / name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        JobProgress progress;
        auto r = scan_mft(path, path, progress);
        return r ? std::string("ok") : r.error().message;
    };
    const auto geometry = read_geometry(std::span(reinterpret_cast<const std::uint8_t*>(original.data()), 4096));
    ASSERT_TRUE(geometry);
    const std::size_t mft = geometry->mft_offset;
    EXPECT_EQ(variant("oem", [](std::string& b) { b.replace(3, 8, "EXFAT   "); }), "not an NTFS volume");
    EXPECT_EQ(variant("record-size", [](std::string& b) { b[0x40] = static_cast<char>(0xF9); }),
              "unexpected NTFS geometry");
    EXPECT_EQ(variant("fixup", [&](std::string& b) { b[mft + 510] ^= 0x55; }), "$MFT record 0 is damaged");
    EXPECT_EQ(variant("truncated", [&](std::string& b) { b.resize(mft + 100); }), "unexpected end of file");
    EXPECT_EQ(variant("tiny", [](std::string& b) { b.resize(100); }), "not an NTFS volume");
    std::mt19937 rng(11);
    for (int i = 0; i < 20; ++i) {
        // Random bytes over the MFT's first records: any outcome but a crash or a hang.
        const std::string outcome = variant("noise", [&](std::string& b) {
            for (std::size_t k = 0; k < 4096; ++k) b[mft + 1024 + rng() % (24 * 1024)] = static_cast<char>(rng());
        });
        EXPECT_FALSE(outcome.empty());
    }
    EXPECT_EQ(variant("random", [&](std::string& b) {
                  for (auto& c : b) c = static_cast<char>(rng());
              }),
              "not an NTFS volume");
}

TEST_F(MftVolume, FreeRootFolderGivesAnEmptyTree) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 16 << 20, false);
    ASSERT_FALSE(image.empty());
    {
        // Clear record 5's bit in the MFT's own bitmap.
        const int fd = open(image.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        auto layout = locate_mft(fd);
        ASSERT_TRUE(layout);
        auto record0 = read_record(fd, layout->geometry.mft_offset, layout->geometry.record_size);
        ASSERT_TRUE(record0 && *record0);
        auto bitmap = find_attribute_data(fd, layout->geometry, **record0, 0xB0, &layout->extents);
        ASSERT_TRUE(bitmap && *bitmap && !(*bitmap)->resident);
        const std::uint64_t at = (*bitmap)->extents.front().first_cluster * layout->geometry.bytes_per_cluster;
        std::uint8_t first = 0;
        ASSERT_EQ(pread(fd, &first, 1, static_cast<off_t>(at)), 1);
        first &= static_cast<std::uint8_t>(~(1u << 5));
        ASSERT_EQ(pwrite(fd, &first, 1, static_cast<off_t>(at)), 1);
        close(fd);
    }
    JobProgress progress;
    auto tree = scan_mft(image, image, progress);
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->node_count(), 0u);
    const auto tool = run_program({OMBREL_SCAN_TOOL, "--engine", "mft", image});
    EXPECT_EQ(tool.status, 1);
    EXPECT_NE(tool.err.find("the volume has no root folder"), std::string::npos) << tool.err;
}

TEST_F(MftVolume, MountPointReadsItsDeviceAndDeniedAccessIsRemembered) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 32 << 20, true);
    ASSERT_FALSE(image.empty());
    const auto loop = attach_loop(image);
    if (!loop) GTEST_SKIP() << "no loop device";
    const std::string device = loop->path;
    make_dir(d / "mnt");
    Mount mount(device, d / "mnt");
    ASSERT_TRUE(mount.mounted);

    const auto as_root = run_program({OMBREL_SCAN_TOOL, "--engine", "mft", d / "mnt"});
    EXPECT_EQ(as_root.status, 0) << as_root.err;
    EXPECT_NE(as_root.out.find("(MFT)"), std::string::npos) << as_root.out;

    // Read through the MFT all three ways; only the mount point's tree names
    // files that can be opened here.
    const struct {
        std::string path;
        bool on_disk;
    } sources[] = {{d / "mnt", true}, {device, false}, {image, false}};
    for (const auto& c : sources) {
        JobProgress progress;
        const auto scanned = run_scan(choose_source(c.path, {}), {}, progress);
        ASSERT_TRUE(scanned && *scanned) << c.path;
        EXPECT_TRUE((*scanned)->used_mft) << c.path;
        EXPECT_EQ((*scanned)->paths_on_disk, c.on_disk) << c.path;
        EXPECT_EQ((*scanned)->tree.name(0), c.path);
    }

    // A bind mount of one folder of the volume is that folder, not the volume.
    make_dir(d / "docs-only");
    ASSERT_EQ(::mount((d / "mnt/docs").c_str(), (d / "docs-only").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const auto bound = run_program({OMBREL_SCAN_TOOL, "--tsv", "-", d / "docs-only"});
    umount2((d / "docs-only").c_str(), MNT_DETACH);
    EXPECT_EQ(bound.status, 0) << bound.err;
    EXPECT_NE(bound.err.find("(directory walk)"), std::string::npos) << bound.err;
    EXPECT_NE(bound.out.find(d / "docs-only/deep/big.bin\tf\t300000"), std::string::npos) << bound.out;
    EXPECT_EQ(bound.out.find("many-names"), std::string::npos) << bound.out;

    // Without the rights to read the device the walk runs, and says why.
    ASSERT_EQ(chmod(device.c_str(), 0600), 0);
    const std::string tool = d / "ombrel-scan";
    ASSERT_EQ(run_program({"cp", "--", OMBREL_SCAN_TOOL, tool}).status, 0);
    const auto as_nobody = run_program({tool, d / "mnt"}, 65534);
    EXPECT_EQ(as_nobody.status, 0) << as_nobody.err;
    EXPECT_NE(as_nobody.out.find("(directory walk)"), std::string::npos) << as_nobody.out;
    EXPECT_NE(as_nobody.err.find("Reading the MFT directly needs administrator rights"), std::string::npos)
        << as_nobody.err;
    const auto mft_only = run_program({tool, "--engine", "mft", d / "mnt"}, 65534);
    EXPECT_EQ(mft_only.status, 1);
    EXPECT_NE(mft_only.err.find("Permission denied"), std::string::npos) << mft_only.err;

    // A folder that cannot even be looked up is no volume refused: rights are
    // not offered for it.
    make_dir(d / "locked");
    make_dir(d / "locked/inner");
    ASSERT_EQ(chmod((d / "locked").c_str(), 0700), 0);
    // Asked of the reader itself, in a child that gives up root: 0 refused
    // for lack of rights, 1 failed otherwise.
    const auto denied_as_nobody = [](const std::string& path) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            JobProgress progress;
            auto r = scan_mft(path, path, progress);
            _exit(r ? 2 : r.error().denied ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(denied_as_nobody(d / "mnt"), 0);
    EXPECT_EQ(denied_as_nobody(d / "locked/inner"), 1);
    EXPECT_EQ(denied_as_nobody(d / "locked"), 1);
}

// The size of $MFT as ntfs-3g tells it: stat on its name, which a listing
// of the root never shows.
std::uint64_t mft_size_mounted(const std::string& image, const std::string& dir) {
    make_dir(dir);
    Mount mount(image, dir);
    EXPECT_TRUE(mount.mounted) << image;
    struct stat st {};
    EXPECT_EQ(stat((dir + "/$MFT").c_str(), &st), 0) << std::strerror(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

// The size listed for $MFT in the root of an MFT reader's tree; the byte
// count ~0 when it is not there.
std::uint64_t listed_mft_size(const FileTree& t) {
    for (NodeId c = 1; c < t.node_count(); ++c)
        if (t.parent[c] == 0 && t.name(c) == "$MFT") return t.size[c];
    return ~std::uint64_t{0};
}

// The sectors per cluster byte counts up to 0x80 (128 sectors: 64 KiB on
// 512-byte sectors, what large volumes are formatted with) and is a negative
// power of two above it, from 128 KiB clusters on 512-byte sectors.
TEST_F(MftVolume, LargeClustersAreRead) {
    const struct {
        std::uint32_t cluster, sector;
        std::uint8_t byte;  // what mkntfs writes at 0x0D
    } cases[] = {
        {64u << 10, 512, 0x80},
        {64u << 10, 4096, 0x10},
        {128u << 10, 512, 0xF8},
        {2u << 20, 512, 0xF4},
    };
    for (const auto& c : cases) {
        const std::string which = std::to_string(c.cluster) + " on " + std::to_string(c.sector);
        TempDir d;
        const std::string image = make_image(d, "vol.img", 512ull << 20, true, c.cluster, populate_plain, c.sector);
        ASSERT_FALSE(image.empty()) << which;
        std::uint8_t byte = 0;
        const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(pread(fd, &byte, 1, 0x0D), 1);
        close(fd);
        ASSERT_EQ(byte, c.byte) << which;
        JobProgress progress;
        auto mft = scan_mft(image, "/vol", progress);
        ASSERT_TRUE(mft) << which << ": " << mft.error().message;
        mft->aggregate();
        make_dir(d / "walk");
        Mount mount(image, d / "walk");
        ASSERT_TRUE(mount.mounted);
        const FileTree w = walk_folder(d / "walk");
        mount.unmount();
        const Listing a = listing(*mft), b = listing(w);
        EXPECT_EQ(a.entries, b.entries) << which;
        EXPECT_EQ(a.size, b.size) << which;
        EXPECT_EQ(a.files, b.files) << which;
        EXPECT_GT(a.files, 40u) << which;
        EXPECT_EQ(listed_mft_size(*mft), mft_size_mounted(image, d / "stat")) << which;
    }
}

// The automatic engine reads the MFT of a mounted volume of 64 KiB clusters
// on 512-byte sectors rather than walking it; and where a volume that is NTFS
// cannot be read (records claimed 12 KiB long, never a power of two), the
// walk that stands in says why.
TEST_F(MftVolume, AutomaticEngineReadsLargeClustersAndSaysWhyItWalks) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 256ull << 20, true, 64u << 10, populate_plain);
    ASSERT_FALSE(image.empty());
    const auto loop = attach_loop(image);
    if (!loop) GTEST_SKIP() << "no loop device";
    const std::string device = loop->path;
    make_dir(d / "mnt");
    Mount mount(device, d / "mnt");
    ASSERT_TRUE(mount.mounted);
    const auto read = run_program({OMBREL_SCAN_TOOL, d / "mnt"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("(MFT)"), std::string::npos) << read.out << read.err;
    EXPECT_EQ(read.err.find("Could not read the MFT"), std::string::npos) << read.err;

    // Three clusters of 64 KiB per record, written to the device under the
    // mounted volume: still NTFS, but not a geometry to read records by.
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char record_byte = 0;
    ASSERT_EQ(pread(fd, &record_byte, 1, 0x40), 1);
    const auto set_record_byte = [&](char byte) {
        ASSERT_EQ(pwrite(fd, &byte, 1, 0x40), 1);
        ASSERT_EQ(fsync(fd), 0);
    };
    set_record_byte(3);
    const auto walked = run_program({OMBREL_SCAN_TOOL, d / "mnt"});
    const auto refused = run_program({OMBREL_SCAN_TOOL, "--engine", "mft", d / "mnt"});
    JobProgress progress;
    const auto scanned = run_scan(choose_source(d / "mnt", {}), {}, progress);
    set_record_byte(record_byte);
    close(fd);
    EXPECT_EQ(walked.status, 0) << walked.err;
    EXPECT_NE(walked.out.find("(directory walk)"), std::string::npos) << walked.out;
    EXPECT_NE(walked.err.find(d / "mnt" + ": Could not read the MFT (unexpected NTFS geometry); folders walked instead"),
              std::string::npos)
        << walked.err;
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("unexpected NTFS geometry"), std::string::npos) << refused.err;
    ASSERT_TRUE(scanned && *scanned);
    EXPECT_FALSE((*scanned)->used_mft);
    EXPECT_FALSE((*scanned)->mft_denied);
    EXPECT_EQ((*scanned)->mft_error, "unexpected NTFS geometry");
}

// Record 0 of an image with its update sequence undone, and a way to put it
// back after a change.
struct Record0 {
    std::size_t at;  // byte offset in the image
    std::vector<std::uint8_t> bytes;

    Record0(const std::string& image, const Geometry& g) : at(g.mft_offset) {
        bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + g.record_size));
        EXPECT_TRUE(apply_fixups(bytes));
    }
    // Each 512-byte stride ends with the sequence number again; the real bytes
    // go back to the update sequence array.
    void store(std::string& image, std::size_t where) const {
        std::vector<std::uint8_t> r = bytes;
        const std::size_t o = le(r, 0x04, 2), c = le(r, 0x06, 2);
        for (std::size_t j = 0; j + 1 < c; ++j) {
            const std::size_t end = 512 * (j + 1) - 2;
            r[o + 2 * (j + 1)] = r[end];
            r[o + 2 * (j + 1) + 1] = r[end + 1];
            r[end] = r[o];
            r[end + 1] = r[o + 1];
        }
        image.replace(where, r.size(), std::string(r.begin(), r.end()));
    }
    // Calls `change` on every attribute (it may resize it), then lays them out again.
    template <class Change>
    void edit(Change change) {
        std::vector<std::vector<std::uint8_t>> attributes;
        for_each_attribute(bytes, [&](const AttributeView& a) { attributes.emplace_back(a.bytes.begin(), a.bytes.end()); });
        std::size_t at = le(bytes, 0x14, 2);
        std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& a : attributes) {
            change(a);
            out.insert(out.end(), a.begin(), a.end());
        }
        for (int i = 0; i < 8; ++i) out.push_back(i < 4 ? 0xFF : 0);
        ASSERT_LE(out.size(), le(bytes, 0x1C, 4));
        const std::uint32_t used = static_cast<std::uint32_t>(out.size());
        out.resize(bytes.size(), 0);
        for (int i = 0; i < 4; ++i) out[0x18 + i] = static_cast<std::uint8_t>(used >> (8 * i));
        bytes = std::move(out);
    }
};

void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Mapping pairs for extents given in file order.
std::vector<std::uint8_t> encode_runs(const std::vector<Extent>& extents) {
    std::vector<std::uint8_t> out;
    std::int64_t previous = 0;
    for (const Extent& e : extents) {
        const std::int64_t delta = static_cast<std::int64_t>(e.first_cluster) - previous;
        previous = static_cast<std::int64_t>(e.first_cluster);
        std::size_t l = 1, f = 1;
        while (l < 8 && (e.length >> (8 * l)) != 0) ++l;
        while (f < 8 && (delta >> (8 * f - 1)) != 0 && (delta >> (8 * f - 1)) != -1) ++f;
        out.push_back(static_cast<std::uint8_t>(f << 4 | l));
        for (std::size_t i = 0; i < l; ++i) out.push_back(static_cast<std::uint8_t>(e.length >> (8 * i)));
        for (std::size_t i = 0; i < f; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
    }
    out.push_back(0);
    return out;
}

// Replaces the runs of a non-resident attribute, keeping its header.
void set_runs(std::vector<std::uint8_t>& a, const std::vector<Extent>& extents) {
    const std::size_t runs_at = le(a, 0x20, 2);
    a.resize(runs_at);
    const auto runs = encode_runs(extents);
    a.insert(a.end(), runs.begin(), runs.end());
    a.resize((a.size() + 7) / 8 * 8, 0);
    put_le(a, 4, a.size(), 4);
}

void write_image(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A volume whose MFT grew in fragments: its first part moved to the end of
// the volume, the rest left at the start, so a later extent lies before an
// earlier one and before its own position within the MFT. With 512-byte
// clusters and an odd first run, one 1 KiB record is split across the two.
TEST_F(MftVolume, FragmentedMftIsReadWhole) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 48 << 20, true, 512);
    ASSERT_FALSE(image.empty());
    JobProgress original_progress;
    auto original = scan_mft(image, "/vol", original_progress);
    ASSERT_TRUE(original) << original.error().message;
    original->aggregate();

    std::string bytes = read_file(image);
    MftLayout layout;
    {
        const int fd = open(image.c_str(), O_RDONLY);
        auto l = locate_mft(fd);
        close(fd);
        ASSERT_TRUE(l);
        layout = std::move(*l);
    }
    const Geometry& g = layout.geometry;
    ASSERT_EQ(g.bytes_per_cluster, 512u);
    ASSERT_EQ(g.record_size, 1024u);
    ASSERT_EQ(layout.extents.size(), 1u) << "mkntfs placed the MFT in one run";
    const Extent whole = layout.extents[0];
    // An odd number of clusters: the record in use at `split_record` is cut in two.
    std::uint64_t split_record = 40;
    while (split_record > 16 && !layout.bitmap.test(split_record)) --split_record;
    ASSERT_GT(split_record, 16u) << "no file record in use early in the MFT";
    const std::uint64_t head = 2 * split_record + 1;
    ASSERT_GT(whole.length, head);
    ASSERT_LT(whole.first_cluster, head) << "the moved rest would not lie before its position";
    const std::string mft = bytes.substr(whole.first_cluster * 512, whole.length * 512);

    // The head goes past the end of the volume, the rest to the MFT's old start.
    const std::uint64_t moved_to = (bytes.size() + 511) / 512;
    bytes.resize(moved_to * 512, '\0');
    bytes += mft.substr(0, head * 512);
    bytes.replace(whole.first_cluster * 512, mft.size() - head * 512, mft.substr(head * 512));
    const std::vector<Extent> runs{{moved_to, head}, {whole.first_cluster, whole.length - head}};
    for (int i = 0; i < 8; ++i) bytes[0x30 + i] = static_cast<char>(moved_to >> (8 * i));
    Geometry moved = g;
    moved.mft_offset = moved_to * 512;
    Record0 r0(bytes, moved);
    r0.edit([&](std::vector<std::uint8_t>& a) {
        if (le(a, 0, 4) == 0x80 && a[8] != 0 && a[9] == 0) set_runs(a, runs);
    });
    r0.store(bytes, moved.mft_offset);
    const std::string fragmented = d / "fragmented.img";
    write_image(fragmented, bytes);

    JobProgress progress;
    auto tree = scan_mft(fragmented, "/vol", progress);
    ASSERT_TRUE(tree) << tree.error().message;
    tree->aggregate();
    const Listing a = listing(*original), b = listing(*tree);
    EXPECT_EQ(b.entries, a.entries);
    EXPECT_EQ(b.size, a.size);
    EXPECT_EQ(b.files, a.files);
    EXPECT_GT(a.files, 30u);
    EXPECT_EQ(listed_mft_size(*tree), mft_size_mounted(image, d / "stat"));
    // The split record was read, from its two pieces.
    const int fd = open(fragmented.c_str(), O_RDONLY);
    auto planned = locate_mft(fd);
    close(fd);
    ASSERT_TRUE(planned);
    ASSERT_EQ(planned->extents.size(), 2u);
    const auto split = std::find_if(planned->plan.begin(), planned->plan.end(),
                                    [](const ReadChunk& c) { return c.pieces.size() == 2; });
    ASSERT_NE(split, planned->plan.end());
    EXPECT_EQ(split->first_record, split_record);
}

// Fills a small volume with 1 KiB files, frees every other one, then makes
// empty files until it is full: the MFT grows into the holes one fragment
// at a time, until its runs no longer fit record 0 and it gets an attribute
// list. ntfs-3g then moves $MFT's name out to an extension record.
void fragment_the_mft(const std::string& root) {
    make_dir(root + "/fill");
    make_dir(root + "/many");
    const std::string kib(1024, 'x');
    int written = 0;
    for (;; ++written) {
        const int fd = open((root + "/fill/f" + std::to_string(written)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) break;
        const bool full = write(fd, kib.data(), kib.size()) != static_cast<ssize_t>(kib.size());
        close(fd);
        if (full) break;
    }
    ASSERT_GT(written, 1000);
    for (int i = 0; i < written; i += 2) ASSERT_EQ(unlink((root + "/fill/f" + std::to_string(i)).c_str()), 0);
    for (int i = 0; i < 20000; ++i) {
        const int fd = open((root + "/many/e" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) break;
        close(fd);
    }
}

// $MFT with an attribute list: its extension records name record 0 as their
// base, and what they hold (here its name) is record 0's: $MFT is listed once,
// with its whole size, and no extension record stands as a file of its own.
TEST_F(MftVolume, MftWithAnAttributeListKeepsItsSize) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 8 << 20, true, 512, fragment_the_mft);
    ASSERT_FALSE(image.empty());
    {
        const std::string bytes = read_file(image);
        const auto g = read_geometry(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 4096));
        ASSERT_TRUE(g);
        Record0 r0(bytes, *g);
        bool listed = false;
        for_each_attribute(r0.bytes, [&](const AttributeView& a) { listed |= a.type == 0x20; });
        ASSERT_TRUE(listed) << "the MFT did not fragment enough for an attribute list";
    }
    JobProgress progress;
    auto mft = scan_mft(image, "/vol", progress);
    ASSERT_TRUE(mft) << mft.error().message;
    mft->aggregate();
    const std::uint64_t mft_size = mft_size_mounted(image, d / "stat");
    EXPECT_GT(mft_size, 1u << 20);
    EXPECT_EQ(listed_mft_size(*mft), mft_size);
    make_dir(d / "walk");
    Mount mount(image, d / "walk");
    ASSERT_TRUE(mount.mounted);
    const FileTree w = walk_folder(d / "walk");
    mount.unmount();
    const Listing a = listing(*mft), b = listing(w);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.files, b.files);
}

// A record 0 claiming a vast MFT (2^28 clusters) with the in-use bitmap
// hidden: the claim meets the volume's real size, never an allocation of its own.
TEST_F(MftVolume, HugeClaimedMftEndsCleanly) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 16 << 20, true, 0, populate_plain);
    ASSERT_FALSE(image.empty());
    JobProgress original_progress;
    auto original = scan_mft(image, "/vol", original_progress);
    ASSERT_TRUE(original) << original.error().message;
    original->aggregate();

    std::string bytes = read_file(image);
    const auto g = read_geometry(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 4096));
    ASSERT_TRUE(g);
    const std::uint64_t claimed = 1ull << 28;
    Record0 r0(bytes, *g);
    std::uint64_t first_cluster = 0;
    r0.edit([&](std::vector<std::uint8_t>& a) {
        if (le(a, 0, 4) == 0xB0) put_le(a, 0, 0x100, 4);  // the bitmap is gone
        if (le(a, 0, 4) != 0x80 || a[8] == 0 || a[9] != 0) return;
        first_cluster = decode_runs(std::span(a).subspan(le(a, 0x20, 2))).at(0).first_cluster;
        set_runs(a, {{first_cluster, claimed}});
        for (const std::size_t field : {0x28, 0x30, 0x38}) put_le(a, field, claimed * g->bytes_per_cluster, 8);
    });
    ASSERT_NE(first_cluster, 0u);
    r0.store(bytes, g->mft_offset);
    const std::string small = d / "claims.img";
    write_image(small, bytes);

    // The volume ends long before the claimed MFT does.
    JobProgress progress;
    auto r = scan_mft(small, small, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unexpected end of file");
    const auto tool = run_program({OMBREL_SCAN_TOOL, "--engine", "mft", small});
    EXPECT_EQ(tool.status, 1) << tool.err;
    EXPECT_NE(tool.err.find("unexpected end of file"), std::string::npos) << tool.err;
    const auto fallback = run_program({OMBREL_SCAN_TOOL, small});
    EXPECT_EQ(fallback.status, 1) << fallback.err;  // an image file is no folder to walk
    EXPECT_NE(fallback.err.find("not a folder"), std::string::npos) << fallback.err;
    EXPECT_NE(fallback.err.find("Could not read the MFT (unexpected end of file)"), std::string::npos) << fallback.err;

    // A sparse image as large as the claim: only what holds data is read.
    const std::string sparse = d / "sparse.img";
    write_image(sparse, bytes);
    ASSERT_EQ(truncate(sparse.c_str(), static_cast<off_t>((first_cluster + claimed) * g->bytes_per_cluster)), 0);
    JobProgress sparse_progress;
    auto tree = scan_mft(sparse, "/vol", sparse_progress);
    ASSERT_TRUE(tree) << tree.error().message;
    tree->aggregate();
    EXPECT_EQ(listing(*tree).entries, listing(*original).entries);
    EXPECT_LT(sparse_progress.total.load(), 64u << 10);
}

}  // namespace
