#include "portable/removable_drive_sysfs.hpp"

#include <map>
#include <optional>

#include "portable/mountinfo.hpp"
#include "portable/small_file.hpp"
#include "portable/udev_data.hpp"

namespace j4::portable {
namespace {

namespace fs = std::filesystem;

// A system with thousands of mounts has a mountinfo of a few hundred KiB.
constexpr std::size_t kMountinfoLimit = 16 * 1024 * 1024;
constexpr std::size_t kSmallFileLimit = 64 * 1024;
// The SCSI peripheral type of a CD or DVD drive.
constexpr std::string_view kOpticalDeviceType = "5";

std::string device_text(const DeviceNumber& device) {
  return std::to_string(device.major) + ":" + std::to_string(device.minor);
}

// The first line of a small file, or nothing when it cannot be read.
std::optional<std::string> read_line(const fs::path& path) {
  auto text = read_small_file(path, kSmallFileLimit);
  if (!text) return std::nullopt;
  if (const auto end = text->find('\n'); end != std::string::npos) text->resize(end);
  return text;
}

class SysfsReader {
 public:
  explicit SysfsReader(const fs::path& root) : root_(root) {}

  // The device a mount lives on: its own number, or for fuseblk the number
  // of the /dev node that its source names.
  std::optional<DeviceNumber> device_of(const MountEntry& mount) const {
    if (mount.fs_type != "fuseblk") return DeviceNumber{mount.major, mount.minor};
    constexpr std::string_view kDev = "/dev/";
    if (!mount.source.starts_with(kDev)) return std::nullopt;
    const std::string name = mount.source.substr(kDev.size());
    // One plain name: the lookup must stay inside sys/class/block.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return std::nullopt;
    }
    const auto number = read_line(root_ / "sys/class/block" / name / "dev");
    return number ? parse_device_number(*number) : std::nullopt;
  }

  // The serial of a drive on `device`, or nothing when the device is not a
  // removable, non-optical disk (or one of its partitions) with a known
  // filesystem id.
  std::optional<std::string> removable_serial(const DeviceNumber& device) const {
    std::error_code ec;
    const fs::path node = fs::canonical(root_ / "sys/dev/block" / device_text(device), ec);
    if (ec) return std::nullopt;
    const fs::path disk = fs::exists(node / "partition", ec) ? node.parent_path() : node;
    if (read_line(disk / "removable") != "1") return std::nullopt;
    if (read_line(disk / "device/type") == kOpticalDeviceType) return std::nullopt;

    const auto record =
        read_small_file(root_ / "run/udev/data" / ("b" + device_text(device)), kSmallFileLimit);
    if (!record || udev_property(*record, "ID_CDROM") == "1") return std::nullopt;
    auto serial = udev_property(*record, "ID_FS_UUID");
    if (!serial || serial->empty()) return std::nullopt;
    return serial;
  }

 private:
  const fs::path& root_;
};

}  // namespace

std::vector<RemovableDrive> SysfsDriveSource::removable_drives() const {
  const auto mountinfo = read_small_file(root_ / "proc/self/mountinfo", kMountinfoLimit);
  if (!mountinfo) return {};
  // The latest mount on a mount point hides the earlier ones.
  std::map<std::string, MountEntry> by_mount_point;
  for (MountEntry& mount : parse_mountinfo(*mountinfo)) {
    by_mount_point.insert_or_assign(mount.mount_point, std::move(mount));
  }

  const SysfsReader sysfs(root_);
  std::vector<RemovableDrive> drives;
  for (const auto& [mount_point, mount] : by_mount_point) {
    if (mount.root != "/") continue;
    const auto device = sysfs.device_of(mount);
    if (!device) continue;
    auto serial = sysfs.removable_serial(*device);
    if (!serial) continue;
    drives.push_back(RemovableDrive{mount_point, std::move(serial)});
  }
  return drives;  // the map kept them in mount-point order
}

}  // namespace j4::portable
