#pragma once
// udev's database record of one device, /run/udev/data/b<major>:<minor> for
// a block device: one entry per line, a one-letter kind, a colon and the
// entry. Properties are the "E:" lines, "E:ID_FS_UUID=4A3B-9C01".

#include <optional>
#include <string>
#include <string_view>

namespace j4::portable {

// The value of the first "E:<key>=" line of `record`, as written (it may be
// empty); nothing when no line sets the key.
std::optional<std::string> udev_property(std::string_view record, std::string_view key);

}  // namespace j4::portable
