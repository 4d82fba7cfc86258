/*
 * Answers questions about removable drives over a DriveSource: listing them, comparing mount-point
 * spellings by path components, and confirming a remembered drive by root and serial together.
 * system_drive_source builds the sysfs-backed source under a root the environment may choose.
 */
#include "portable/removable_drive.hpp"

#include <algorithm>
#include <filesystem>

#include "portable/removable_drive_sysfs.hpp"

namespace j4::portable {
namespace {

// The path's components, without empty ones (repeated or trailing slashes)
// and without ".": what makes two spellings of one folder equal.
std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> out;
  // Iterating a path yields the root "/" as its own element, so "media/a" and "/media/a" differ,
  // while a trailing slash yields an empty element that is skipped.
  for (const auto& part : std::filesystem::path(text)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace

std::vector<RemovableDrive> list_removable_drives(const DriveSource& source) {
  return source.removable_drives();
}

bool same_drive_root(std::string_view a, std::string_view b) {
  return components(a) == components(b);
}

bool drive_root_holds(std::string_view root, std::string_view path) {
  const auto outer = components(root);
  const auto inner = components(path);
  // A prefix check: root "/media/a" gives "/", "media", "a", and against "/media/ab/x" the "a" and
  // "ab" mismatch fails it.
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool drive_still_present(const RemovableDrive& drive, const DriveSource& source) {
  // Without this guard, two absent serials would compare equal in the loop below.
  if (!drive.serial) return false;
  for (const RemovableDrive& listed : source.removable_drives()) {
    if (listed.serial == drive.serial && same_drive_root(listed.root, drive.root)) return true;
  }
  return false;
}

std::shared_ptr<const DriveSource> system_drive_source(const core::EnvLookup& env) {
  std::filesystem::path root = "/";
  // An empty value falls back to "/" just like an unset one.
  if (auto configured = env(kDriveRootVariable); configured && !configured->empty()) {
    root = *configured;
  }
  return std::make_shared<SysfsDriveSource>(std::move(root));
}

}  // namespace j4::portable
