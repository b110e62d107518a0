/*
 * Tests turning mountinfo text into mount records, choosing drive roots from those records, and
 * reading disk space. MOUNTINFO is parsed by parse_mountinfo, and drive_roots filters the result
 * with a caller-given test of whether a source is a block device.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/drives.h"
#include "platform/mountinfo.h"

namespace {

// A trimmed /proc/self/mountinfo of a desktop with a USB stick, a share and
// an over-mount.
constexpr const char* MOUNTINFO =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:21 / /sys rw shared:7 - sysfs sysfs rw\n"
    "25 22 0:6 / /dev rw - devtmpfs udev rw\n"
    "26 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "27 22 0:30 / /run rw - tmpfs tmpfs rw\n"
    "28 22 8:17 / /media/ana/USB\\040STICK rw - fuseblk /dev/sdb1 rw,allow_other\n"
    "29 22 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
    "30 22 8:2 /home /home rw - ext4 /dev/sda2 rw\n"
    "31 22 0:31 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "32 22 8:33 / /mnt/ram rw - ext4 /dev/sdc1 rw\n"
    "33 22 8:49 / /mnt/hidden rw - ext4 /dev/sdd1 rw\n"
    "34 22 0:32 / /mnt/hidden rw - tmpfs tmpfs rw\n"
    "garbage line\n";

TEST(Drives, MountinfoIsParsedAndUnescaped) {
    const auto mounts = parse_mountinfo(MOUNTINFO);
    // The thirteen well-formed lines give thirteen records; the closing line without mountinfo's
    // fields yields none and does not stop the parse.
    ASSERT_EQ(mounts.size(), 13u);
    // The kernel writes a space in a path as the octal escape \040, which the parser turns back
    // into a space.
    EXPECT_EQ(mounts[6].mount_point, "/media/ana/USB STICK");
    EXPECT_EQ(mounts[6].fs_type, "fuseblk");
    EXPECT_EQ(mounts[6].source, "/dev/sdb1");
    EXPECT_EQ(mounts[7].source, "server:/export");
    EXPECT_EQ(mounts[6].root, "/");
    EXPECT_EQ(mounts[8].root, "/home");  // a bind mount of a folder
}

TEST(Drives, RootsAreBlockDevicesAndSharesRootFirst) {
    const std::set<std::string> devices = {"/dev/sda1", "/dev/sda2", "/dev/sdb1", "/dev/sdc1", "/dev/sdd1"};
    // Only sources in this set count as block devices, so the result does not depend on the
    // devices of the machine running the test.
    const auto roots = drive_roots(parse_mountinfo(MOUNTINFO), [&](const std::string& s) { return devices.contains(s); });
    // proc, sysfs, devtmpfs and tmpfs mounts are left out and the NFS share is kept. /mnt/ram
    // appears once because a device is mounted on top of its tmpfs. /mnt/hidden is absent because
    // tmpfs covers its device. / comes first.
    EXPECT_EQ(roots, (std::vector<std::string>{"/", "/boot/efi", "/home", "/media/ana/USB STICK", "/mnt/ram",
                                               "/mnt/share"}));
}

// This runs on whatever is mounted here, so it checks only that each drive reported its space and
// that free never exceeds total.
TEST(Drives, SpaceOfRealMounts) {
    for (const DriveInfo& d : list_drives()) {
        EXPECT_TRUE(d.ok) << d.root;
        EXPECT_GE(d.total, d.free) << d.root;
    }
    const DiskSpace root = disk_space("/");
    ASSERT_TRUE(root.ok);
    EXPECT_GE(root.total, root.free);
    // A path that does not exist gives ok false.
    EXPECT_FALSE(disk_space("/no/such/folder").ok);
}

}  // namespace
