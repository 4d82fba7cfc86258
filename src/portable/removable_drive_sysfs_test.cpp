/*
 * Tests SysfsDriveSource against fixture trees built by DriveFixture. Each test adds disks,
 * partitions, udev records and mount lines, then lists drives through a source rooted at the
 * fixture and compares roots and serials.
 */
#include "portable/removable_drive_sysfs.hpp"

#include <gtest/gtest.h>

#include "testing/drive_fixture.hpp"

namespace j4::portable {
namespace {

using j4::testing::DriveFixture;
using j4::testing::FixtureDevice;

// A new source for each call, so every listing rereads the fixture as it stands.
std::vector<RemovableDrive> listed(const DriveFixture& fixture) {
  return SysfsDriveSource(fixture.root()).removable_drives();
}

TEST(SysfsDrives, AMountedStickIsListedWithItsFilesystemId) {
  DriveFixture fixture;
  const auto stick = fixture.add_stick("MY STICK", "4A3B-9C01");
  EXPECT_EQ(listed(fixture),
            (std::vector<RemovableDrive>{{stick.mount_point.string(), "4A3B-9C01"}}));
}

TEST(SysfsDrives, DrivesComeInMountPointOrder) {
  DriveFixture fixture;
  const auto b = fixture.add_stick("b", "2222-2222");
  const auto c = fixture.add_stick("c", "3333-3333");
  // Added as b, c, a but expected as a, b, c: the listing follows the map order of mount points,
  // not the order of the mount lines.
  const auto a = fixture.add_stick("a", "1111-1111");
  const auto drives = listed(fixture);
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].root, a.mount_point.string());
  EXPECT_EQ(drives[1].root, b.mount_point.string());
  EXPECT_EQ(drives[2].root, c.mount_point.string());
}

TEST(SysfsDrives, OnlyRemovableNonOpticalWholeFilesystemsWithAnIdCount) {
  DriveFixture fixture;
  const auto media = [&](const char* name) { return fixture.media(name); };
  // A fixed disk's partition.
  fixture.add_disk("sda", {8, 0}, false, "0");
  fixture.add_partition("sda", "sda1", {8, 1});
  fixture.set_udev_record({8, 1}, "E:ID_FS_UUID=fixed\n");
  // Excluded because the disk's removable file reads "0", although udev gives the partition an id.
  fixture.add_mount({8, 1}, "/", media("fixed"), "ext4", "/dev/sda1");
  // An optical drive, told by its SCSI type and by udev.
  fixture.add_disk("sr0", {11, 0}, true, "5");
  // sr0 is removable and has an ID_FS_UUID, so only the device type "5" check excludes it.
  fixture.set_udev_record({11, 0}, "E:ID_FS_UUID=2024-01-01-00-00-00-00\n");
  fixture.add_mount({11, 0}, "/", media("dvd"), "iso9660", "/dev/sr0");
  // sr1's disk gets no optical type, so only ID_CDROM=1 in its udev record rules it out.
  fixture.add_disk("sr1", {11, 1}, true);
  fixture.set_udev_record({11, 1}, "E:ID_CDROM=1\nE:ID_FS_UUID=disc\n");
  fixture.add_mount({11, 1}, "/", media("dvd2"), "udf", "/dev/sr1");
  // A removable disk without a filesystem id.
  fixture.add_disk("sdc", {8, 32}, true);
  fixture.set_udev_record({8, 32}, "E:ID_FS_TYPE=vfat\n");
  // The record holds only ID_FS_TYPE, so there is no ID_FS_UUID and the mount is skipped.
  fixture.add_mount({8, 32}, "/", media("noid"), "vfat", "/dev/sdc");
  // A removable disk holding a filesystem directly, without partitions.
  fixture.add_disk("sdd", {8, 48}, true);
  fixture.set_udev_record({8, 48}, "E:ID_FS_UUID=ABCD-0001\n");
  // Its node has no partition entry, so the node itself is checked as the disk.
  fixture.add_mount({8, 48}, "/", media("whole"), "exfat", "/dev/sdd");
  // A bind mount of a folder on that same disk.
  fixture.add_mount({8, 48}, "/photos", media("bound"), "exfat", "/dev/sdd");
  // A mount whose device has no sysfs node.
  fixture.add_mount({8, 64}, "/", media("ghost"), "vfat", "/dev/sde1");
  // Pseudo filesystems.
  fixture.add_mount({0, 21}, "/", "/proc", "proc", "proc");

  // Of the eight mounts only "whole" passes every check.
  EXPECT_EQ(listed(fixture), (std::vector<RemovableDrive>{{media("whole").string(), "ABCD-0001"}}));
}

TEST(SysfsDrives, AFuseblkMountTakesItsDeviceFromTheSource) {
  DriveFixture fixture;
  fixture.add_disk("sdb", {8, 16}, true);
  fixture.add_partition("sdb", "sdb1", {8, 17});
  fixture.set_udev_record({8, 17}, "E:ID_FS_TYPE=ntfs\nE:ID_FS_UUID=0123456789ABCDEF\n");
  // The mount's own number is the FUSE connection's.
  fixture.add_mount({0, 53}, "/", fixture.media("ntfs"), "fuseblk", "/dev/sdb1");
  // The name after "/dev/" is "../sdb1", which holds a slash and is refused, so this mount is not
  // listed.
  fixture.add_mount({0, 54}, "/", fixture.media("odd"), "fuseblk", "/dev/../sdb1");
  // "stick" does not start with "/dev/", so no device is found.
  fixture.add_mount({0, 55}, "/", fixture.media("named"), "fuseblk", "stick");
  EXPECT_EQ(listed(fixture),
            (std::vector<RemovableDrive>{{fixture.media("ntfs").string(), "0123456789ABCDEF"}}));
}

TEST(SysfsDrives, APulledStickIsGoneEvenWhileItsMountLingers) {
  DriveFixture fixture;
  const auto kept = fixture.add_stick("kept", "1111-1111");
  const auto pulled = fixture.add_stick("pulled", "2222-2222");
  ASSERT_EQ(listed(fixture).size(), 2u);
  // Each listing looks the device up again, so the stick drops out while its mount line remains.
  fixture.pull(pulled);
  EXPECT_EQ(listed(fixture),
            (std::vector<RemovableDrive>{{kept.mount_point.string(), "1111-1111"}}));
}

TEST(SysfsDrives, AMountOverTheStickHidesIt) {
  DriveFixture fixture;
  const auto stick = fixture.add_stick("s", "1111-1111");
  // The tmpfs mount comes later and replaces the stick's entry for that mount point, and it leads
  // to no removable device.
  fixture.add_mount({0, 40}, "/", stick.mount_point, "tmpfs", "tmpfs");
  EXPECT_TRUE(listed(fixture).empty());
}

TEST(SysfsDrives, NothingReadableGivesNoDrives) {
  // Without a readable proc/self/mountinfo under the root the listing is empty.
  EXPECT_TRUE(SysfsDriveSource("/nonexistent/j4-root").removable_drives().empty());
  DriveFixture fixture;
  // Blank and malformed mount lines must give an empty list, not a failure.
  fixture.set_mountinfo(std::string(1000, '\n') + "\\\\\\ - - -\n36 35 :: / / - - -\n");
  EXPECT_TRUE(listed(fixture).empty());
}

TEST(SysfsDrives, TheEnvironmentCanPointTheSystemSourceAtAFixture) {
  DriveFixture fixture;
  const auto stick = fixture.add_stick("s", "1111-1111");
  const std::string root = fixture.root().string();
  // The lookup answers only kDriveRootVariable, pointing the system source at the fixture root
  // instead of "/".
  const auto source = system_drive_source([&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == kDriveRootVariable) return root;
    return std::nullopt;
  });
  EXPECT_EQ(source->removable_drives(),
            (std::vector<RemovableDrive>{{stick.mount_point.string(), "1111-1111"}}));
}

}  // namespace
}  // namespace j4::portable
