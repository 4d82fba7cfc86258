#pragma once
// The kernel's table of mounts, /proc/self/mountinfo: one line per mount,
// fields separated by single blanks, with blanks, tabs, newlines and
// backslashes inside a field written as octal escapes ("\040"):
//
//   36 35 8:17 / /media/ana/MY\040STICK rw,nosuid shared:1 - vfat /dev/sdb1 rw,uid=1000
//   (1)(2) (3) (4)        (5)            (6)      (7...) -  (8)    (9)     (10)
//
// 3 is the device "major:minor", 4 the folder of the filesystem that is
// mounted (a bind mount of a subfolder has another root than "/"), 5 the
// mount point, then optional fields up to a lone "-", the filesystem type
// and the mount source.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace j4::portable {

// "8:17": a device's major and minor number in decimal, as mountinfo and
// sysfs write them. Nothing for any other text.
struct DeviceNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const DeviceNumber&, const DeviceNumber&) = default;
};
std::optional<DeviceNumber> parse_device_number(std::string_view text);

struct MountEntry {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string root;         // decoded
  std::string mount_point;  // decoded
  std::string fs_type;
  std::string source;  // decoded
  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// `field` with every backslash followed by three octal digits replaced by
// the byte they give; any other backslash stays as it is.
std::string decode_mount_escapes(std::string_view field);

// The mounts of a mountinfo text, in its order. A line without the ten
// fields, the "-" separator or a "major:minor" device of decimal numbers is
// skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

}  // namespace j4::portable
