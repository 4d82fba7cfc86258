#pragma once
// A fixture tree standing in for the system files that the drive listing
// reads: proc/self/mountinfo, the sysfs block nodes and udev's records, in a
// temporary folder that a SysfsDriveSource (or a program run with
// J4_DRIVE_ROOT) takes as its root. Each stick also gets a real folder that
// serves as its mount point, so code that writes to the drive writes there.
//
//   DriveFixture fixture;
//   const auto stick = fixture.add_stick("STICK", "4A3B-9C01");
//   SysfsDriveSource source(fixture.root());   // lists stick.mount_point

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_dir.hpp"

namespace j4::testing {

struct FixtureDevice {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string text() const { return std::to_string(major) + ":" + std::to_string(minor); }
};

// One mounted stick: a removable disk with one partition holding a FAT
// filesystem, mounted at `mount_point`.
struct FixtureStick {
  std::string disk;       // "sdb"
  std::string partition;  // "sdb1"
  FixtureDevice device;   // the partition's
  std::filesystem::path mount_point;
};

class DriveFixture {
 public:
  DriveFixture();

  // The folder to use as the system root.
  const std::filesystem::path& root() const { return dir_.path(); }
  // A folder outside the system tree, for mount points.
  std::filesystem::path media(const std::string& label) const;

  // A disk node under sys/devices with its sys/dev/block and sys/class/block
  // entries; `removable` goes into its "removable" file, `scsi_type` (when
  // given) into device/type.
  void add_disk(const std::string& name, FixtureDevice device, bool removable,
                std::optional<std::string> scsi_type = {});
  // A partition node inside the disk's node.
  void add_partition(const std::string& disk, const std::string& name, FixtureDevice device);
  // The device's udev record, one "E:" line per property, replacing any.
  void set_udev_record(FixtureDevice device, const std::string& properties);
  // Appends a mountinfo line; blanks and backslashes in the paths are escaped
  // as the kernel does.
  void add_mount(FixtureDevice device, const std::string& fs_root,
                 const std::filesystem::path& mount_point, const std::string& fs_type,
                 const std::string& source);
  // Writes mountinfo as given.
  void set_mountinfo(const std::string& text);

  // A removable stick "sd<letter>" with one vfat partition whose ID_FS_UUID
  // is `serial`, mounted at media(label), which is created. Letters and
  // device numbers follow from the number of sticks added so far.
  FixtureStick add_stick(const std::string& label, const std::string& serial);
  // The stick was pulled: its sysfs nodes and udev record are gone; its
  // mount line is left, as a lazy unmount leaves it.
  void pull(const FixtureStick& stick);

 private:
  void write(const std::filesystem::path& relative, const std::string& content) const;
  void link(const std::filesystem::path& relative, const std::filesystem::path& target) const;

  TempDir dir_{"j4-drives-"};
  TempDir media_{"j4-media-"};
  std::string mountinfo_;
  int sticks_ = 0;
  int next_mount_id_ = 100;
};

}  // namespace j4::testing
