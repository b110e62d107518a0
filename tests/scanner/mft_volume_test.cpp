// NTFS volumes built at test time: mkntfs on a file, mounted with ntfs-3g,
// populated through the mount, unmounted, then read by the MFT reader and
// compared with a walk of the same volume mounted again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>

#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/mft_scan.h"
#include "scanner/scan_driver.h"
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

std::string make_image(const TempDir& d, const std::string& name, std::uint64_t bytes, bool populated) {
    const std::string image = d / name;
    make_file(image, bytes);
    if (run_program({"mkntfs", "-F", "-Q", "-q", image}).status != 0) return "";
    if (populated) {
        make_dir(d / (name + ".mnt"));
        Mount m(image, d / (name + ".mnt"));
        if (!m.mounted) return "";
        populate(d / (name + ".mnt"));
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
    ScanProgress progress;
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

TEST_F(MftVolume, CancelledScanSendsNothingAndDoesNotWalk) {
    TempDir d;
    const std::string image = make_image(d, "vol.img", 32 << 20, false);
    ASSERT_FALSE(image.empty());
    ScanProgress progress;
    progress.cancel = true;
    auto r = scan_mft(image, image, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cancelled");

    // Through the driver: a cancelled job ends without a result.
    ScanJobs jobs;
    start_scan(jobs, image, true, [](const std::string&) { return false; });
    ScanJob job = std::move(jobs.at(image));
    job.progress->cancel = true;
    job.receiver.wait();
    std::optional<ScanResult> got;
    EXPECT_EQ(job.receiver.try_receive(got), PollState::Closed);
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
        ScanProgress progress;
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
    ScanProgress progress;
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
    const auto loop = run_program({"losetup", "-f", "--show", image});
    if (loop.status != 0) GTEST_SKIP() << "no loop device: " << loop.err;
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    struct Detach {
        std::string dev;
        ~Detach() { run_program({"losetup", "-d", dev}); }
    } detach{device};
    make_dir(d / "mnt");
    Mount mount(device, d / "mnt");
    ASSERT_TRUE(mount.mounted);

    const auto as_root = run_program({OMBREL_SCAN_TOOL, "--engine", "mft", d / "mnt"});
    EXPECT_EQ(as_root.status, 0) << as_root.err;
    EXPECT_NE(as_root.out.find("(MFT)"), std::string::npos) << as_root.out;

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
}

}  // namespace
