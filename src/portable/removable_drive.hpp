#pragma once
// The removable drives of this computer, and recognising one of them again.
//
// A drive is a mounted filesystem on a disk that the kernel marks removable
// (a USB stick, a memory card), named by its mount point and told apart from
// another drive under the same mount point by its volume serial: udev's
// ID_FS_UUID, which on FAT and exFAT is the volume serial number "XXXX-XXXX".
// The desktop lists drives for console preparation and checks between the
// preparation steps that the chosen one is still there; the console checks
// that the drive it started from is.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/env.hpp"

namespace j4::portable {

struct RemovableDrive {
  std::string root;                   // the mount point ("/media/ana/STICK")
  std::optional<std::string> serial;  // always present for a listed drive
  friend bool operator==(const RemovableDrive&, const RemovableDrive&) = default;
};

// Where the drives come from: the system (removable_drive_sysfs.hpp) or a
// test's list. Safe to use from several threads at once.
class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The removable drives now, in mount-point order; empty when nothing can
  // be read.
  virtual std::vector<RemovableDrive> removable_drives() const = 0;
};

// The drives `source` reports now.
std::vector<RemovableDrive> list_removable_drives(const DriveSource& source);

// True when two roots name the same folder, compared component by component
// ("/media/a/" and "/media//a" are the same; "/media/A" is not "/media/a").
bool same_drive_root(std::string_view a, std::string_view b);

// True when `path` is `root` or lies inside it, compared component by
// component as same_drive_root does and with only "/" between components
// ("/media/a" holds "/media/a/b", not "/media/ab").
bool drive_root_holds(std::string_view root, std::string_view path);

// True when `source` lists a drive with the same root and the same serial.
// A drive under the same mount point with another serial counts as gone, as
// does a drive without a serial.
bool drive_still_present(const RemovableDrive& drive, const DriveSource& source);

// The variable that points the system drive source at another root folder
// (a fixture tree with proc/, sys/ and run/udev/ for a test run of a program).
inline constexpr const char* kDriveRootVariable = "J4_DRIVE_ROOT";

// The system's drives, read under "/" or under the folder that
// kDriveRootVariable names in `env` when it is set and not empty.
std::shared_ptr<const DriveSource> system_drive_source(const core::EnvLookup& env);

}  // namespace j4::portable
