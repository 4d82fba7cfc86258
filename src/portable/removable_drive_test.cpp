/*
 * Tests the path comparisons and drive_still_present. Roots are equal only component by component,
 * and a remembered drive counts as present only while a fixture-backed SysfsDriveSource lists its
 * exact root and serial.
 */
#include "portable/removable_drive.hpp"

#include <gtest/gtest.h>

#include "portable/removable_drive_sysfs.hpp"
#include "testing/drive_fixture.hpp"

namespace j4::portable {
namespace {

TEST(DriveRoots, AreComparedComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/media/a", "/media/a", true},          {"/media/a/", "/media/a", true},
      {"/media//a", "/media/a", true},         {"/media/./a", "/media/a", true},
      {"/media/A", "/media/a", false},         {"/media/ab", "/media/a", false},
      {"/media/a/b", "/media/a", false},       {"media/a", "/media/a", false},
      {"/media/a b", "/media/a\\040b", false},
  };
  // "media/a" differs from "/media/a" because the leading "/" is a component of its own, and
  // "\\040" is kept as written, not read as a space.
  for (const Case& c : cases) EXPECT_EQ(same_drive_root(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(DriveRoots, HoldThePathsBelowThemOnlySlashSeparatingComponents) {
  struct Case {
    const char* root;
    const char* path;
    bool holds;
  };
  const Case cases[] = {
      {"/media/a", "/media/a/J4 Console/j4-console.json", true},
      {"/media/a/", "/media//a/x", true},
      {"/media/a", "/media/a", true},
      {"/", "/media/a/x", true},
      {"/media/a", "/media/ab/x", false},
      {"/media/a/x", "/media/a", false},
      {"/media/A", "/media/a/x", false},
      // A backslash is part of a name, not a separator.
      {"/media/a", "/media/a\\x", false},
      {"/media", "/media/a\\x", true},
  };
  // "/" holds "/media/a/x" because its only component, "/", matches the path's first.
  for (const Case& c : cases) {
    EXPECT_EQ(drive_root_holds(c.root, c.path), c.holds) << c.root << " " << c.path;
  }
}

TEST(DriveStillPresent, NeedsTheSameRootAndTheSameSerial) {
  j4::testing::DriveFixture fixture;
  const auto stick = fixture.add_stick("s", "1111-1111");
  const SysfsDriveSource source(fixture.root());
  const std::string root = stick.mount_point.string();
  EXPECT_TRUE(drive_still_present({root, "1111-1111"}, source));
  // A trailing slash on the remembered root still matches, through same_drive_root.
  EXPECT_TRUE(drive_still_present({root + "/", "1111-1111"}, source));
  // Another stick under the same mount point.
  EXPECT_FALSE(drive_still_present({root, "2222-2222"}, source));
  EXPECT_FALSE(drive_still_present({root, std::nullopt}, source));
  // The right serial at another mount point fails too.
  EXPECT_FALSE(drive_still_present({fixture.media("other").string(), "1111-1111"}, source));

  // The same stick pulled and another one mounted in its place.
  fixture.pull(stick);
  EXPECT_FALSE(drive_still_present({root, "1111-1111"}, source));
  // Mount, disk and record are all in place before the next listing reads them, so the order of
  // setup does not matter.
  fixture.add_mount({8, 33}, "/", stick.mount_point, "vfat", "/dev/sdc1");
  fixture.add_disk("sdc", {8, 32}, true);
  fixture.add_partition("sdc", "sdc1", {8, 33});
  fixture.set_udev_record({8, 33}, "E:ID_FS_UUID=9999-9999\n");
  EXPECT_EQ(list_removable_drives(source), (std::vector<RemovableDrive>{{root, "9999-9999"}}));
  // The new serial at the old mount point means the remembered stick is gone.
  EXPECT_FALSE(drive_still_present({root, "1111-1111"}, source));
}

}  // namespace
}  // namespace j4::portable
