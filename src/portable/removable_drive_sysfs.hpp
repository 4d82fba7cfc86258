#pragma once
// The removable drives as Linux reports them, all read under one root folder
// ("/" on a real system, a fixture tree in tests):
//
//   <root>/proc/self/mountinfo              the mounts (mountinfo.hpp)
//   <root>/sys/dev/block/<maj>:<min>        link to the device's sysfs node; a
//                                           partition's node holds "partition"
//                                           and sits inside its disk's node
//   <disk node>/removable                   "1" for a removable disk
//   <disk node>/device/type                 "5" for an optical drive
//   <root>/sys/class/block/<name>/dev       "<maj>:<min>" of /dev/<name>
//   <root>/run/udev/data/b<maj>:<min>       udev's record (udev_data.hpp)
//
// A drive is a mount of a filesystem's own root ("/", not a bind mount of a
// folder inside it) whose device has a sysfs node, sits on a removable disk
// that is not an optical drive, and has an ID_FS_UUID. The device is the
// mount's "major:minor", except for fuseblk mounts (ntfs-3g, exfat-fuse),
// whose device number is the FUSE connection's: there the mount source names
// the device. The node is looked up at every listing, so a pulled stick whose
// mount lingers is no longer listed. Nothing reads the block device itself,
// which an ordinary user cannot open.

#include <filesystem>
#include <string>
#include <vector>

#include "portable/removable_drive.hpp"

namespace j4::portable {

class SysfsDriveSource final : public DriveSource {
 public:
  explicit SysfsDriveSource(std::filesystem::path root = "/") : root_(std::move(root)) {}
  // Every drive found, in byte order of the mount points; where one mount
  // point is mounted over, the latest mount counts.
  std::vector<RemovableDrive> removable_drives() const override;

 private:
  std::filesystem::path root_;
};

}  // namespace j4::portable
