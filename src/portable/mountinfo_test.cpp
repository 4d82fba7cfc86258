/*
 * Checks mountinfo line parsing, the skipping of malformed lines, octal escape decoding, the
 * parsing of device numbers, and udev_property lookups on a record's "E:" lines.
 */
#include "portable/mountinfo.hpp"

#include <gtest/gtest.h>

#include "portable/udev_data.hpp"

namespace j4::portable {
namespace {

TEST(Mountinfo, ReadsTheFieldsAroundTheOptionalOnes) {
  const auto entries = parse_mountinfo(
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "36 35 8:17 / /media/ana/MY\\040STICK rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw\n"
      "40 35 8:33 /sub /srv/bind rw - ext4 /dev/sdc1 rw\n"
      "41 35 0:53 / /media/ana/NTFS rw - fuseblk /dev/sdd1 rw,user_id=0\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (MountEntry{0, 21, "/", "/proc", "proc", "proc"}));
  EXPECT_EQ(entries[1], (MountEntry{8, 17, "/", "/media/ana/MY STICK", "vfat", "/dev/sdb1"}));
  // A bind mount's root is the mounted subfolder, not "/".
  EXPECT_EQ(entries[2].root, "/sub");
  EXPECT_EQ(entries[3].fs_type, "fuseblk");
  EXPECT_EQ(entries[3].source, "/dev/sdd1");
}

TEST(Mountinfo, MalformedLinesAreSkipped) {
  const char* lines[] = {
      "",
      "garbage",
      "36 35 8:17 / /m rw shared:1 vfat /dev/sdb1 rw",  // no separator
      "36 35 8:17 / /m rw - vfat",                      // fields missing after "-"
      "36 35 8-17 / /m rw - vfat /dev/sdb1 rw",         // device without colon
      "36 35 8: / /m rw - vfat /dev/sdb1 rw",
      "36 35 x:1 / /m rw - vfat /dev/sdb1 rw",
      "36 35 8:99999999999 / /m rw - vfat /dev/sdb1 rw",
      "36 35 8:1",
  };
  for (const char* line : lines) EXPECT_TRUE(parse_mountinfo(line).empty()) << line;
  // A good line after bad ones still counts; no final newline is needed.
  EXPECT_EQ(parse_mountinfo("bad\n1 2 3:4 / /m rw - t s o").size(), 1u);
}

TEST(Mountinfo, OctalEscapesAreDecoded) {
  // \040 is 4*8 = 32, \011 is 9, \012 is 10 and \134 is 92.
  EXPECT_EQ(decode_mount_escapes("a\\040b\\011c\\012d\\134e"), "a b\tc\nd\\e");
  EXPECT_EQ(decode_mount_escapes("\\303\\251"), "\xC3\xA9");
  // Not an escape: left as it is.
  EXPECT_EQ(decode_mount_escapes("a\\b"), "a\\b");
  // Only two characters follow the backslash, so the length check fails.
  EXPECT_EQ(decode_mount_escapes("a\\04"), "a\\04");
  // A first digit of 4 would give a value above 255, so the sequence is not decoded.
  EXPECT_EQ(decode_mount_escapes("a\\477"), "a\\477");
  EXPECT_EQ(decode_mount_escapes("\\"), "\\");
}

TEST(DeviceNumber, DecimalMajorAndMinor) {
  EXPECT_EQ(parse_device_number("8:17"), (DeviceNumber{8, 17}));
  EXPECT_EQ(parse_device_number("259:0"), (DeviceNumber{259, 0}));
  // "+8:1" fails because from_chars takes no plus sign; in "8:1:2" the minor text "1:2" has
  // trailing characters.
  for (const char* text : {"", ":", "8:", ":1", "8:1 ", " 8:1", "+8:1", "8:-1", "8:1:2", "8"}) {
    EXPECT_FALSE(parse_device_number(text).has_value()) << text;
  }
}

TEST(UdevRecord, PropertiesAreTheELines) {
  const std::string record =
      "S:disk/by-uuid/4A3B-9C01\nE:ID_FS_UUID_ENC=x\nE:ID_FS_UUID=4A3B-9C01\nE:EMPTY=\n"
      "E:ID_FS_UUID=second";
  // Keys are matched whole, so ID_FS_UUID_ENC does not match, and the first matching line wins
  // over the later duplicate.
  EXPECT_EQ(udev_property(record, "ID_FS_UUID"), "4A3B-9C01");
  EXPECT_EQ(udev_property(record, "EMPTY"), "");
  // A prefix of a key, an "S:" line, or an "E:" line without "=" yields nothing.
  EXPECT_EQ(udev_property(record, "ID_FS"), std::nullopt);
  EXPECT_EQ(udev_property(record, "disk/by-uuid/4A3B-9C01"), std::nullopt);
  EXPECT_EQ(udev_property("", "ID_FS_UUID"), std::nullopt);
  EXPECT_EQ(udev_property("E:ID_FS_UUID", "ID_FS_UUID"), std::nullopt);
}

}  // namespace
}  // namespace j4::portable
