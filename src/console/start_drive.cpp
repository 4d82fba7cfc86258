/*
 * Picks the removable drive a configuration file lies on by checking that a listed drive's root
 * holds the path and that stat gives the root the same device as the file, keeping the deepest
 * root that passes both.
 */
#include "console/start_drive.hpp"

#include <sys/stat.h>

#include <optional>

namespace j4::console {
namespace {

std::optional<dev_t> device_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_dev;
}

// Counts path components and skips empty and "." ones; for example "/media/a" gives 3 ("/",
// "media", "a") and "/media/a/inner" gives 4, and a trailing slash adds nothing.
std::size_t depth(const std::string& root) {
  std::size_t count = 0;
  for (const auto& part : std::filesystem::path(root)) {
    if (!part.empty() && part != ".") ++count;
  }
  return count;
}

}  // namespace

core::Result<portable::RemovableDrive> find_start_drive(const std::filesystem::path& config_path,
                                                        const portable::DriveSource& drives) {
  std::optional<dev_t> device = device_of(config_path);
  // While the file is missing its folder decides; stat follows links, so a link counts by the
  // device of its target.
  if (!device) device = device_of(config_path.parent_path());
  if (!device) return core::fail_code("usb_required");

  std::optional<portable::RemovableDrive> found;
  for (portable::RemovableDrive& drive : portable::list_removable_drives(drives)) {
    if (!portable::drive_root_holds(drive.root, config_path.native())) continue;
    if (device_of(drive.root) != device) continue;
    // The comparison is strict, so of two roots at equal depth the first listed is kept.
    if (!found || depth(drive.root) > depth(found->root)) found = std::move(drive);
  }
  if (!found) return core::fail_code("usb_required");
  return std::move(*found);
}

}  // namespace j4::console
