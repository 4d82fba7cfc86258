#include "testing/drive_fixture.hpp"

#include <fstream>
#include <system_error>

#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

namespace fs = std::filesystem;

// The kernel's escaping of mountinfo fields.
std::string escape_field(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Each of these bytes becomes a backslash and three octal digits: a space (32) gives "\040", a
    // backslash (92) gives "\134".
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      const auto byte = static_cast<unsigned char>(c);
      out += '\\';
      out += static_cast<char>('0' + ((byte >> 6) & 7));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    } else {
      out += c;
    }
  }
  return out;
}

fs::path disk_node(const std::string& disk) {
  // Every disk and its partitions sit under this one path, taken relative to the root.
  return fs::path("sys/devices/pci0000:00/usb1/1-1/host6/block") / disk;
}

}  // namespace

// Starts with an empty mountinfo, so a reader finds the file before any mount is added.
DriveFixture::DriveFixture() { write("proc/self/mountinfo", ""); }

fs::path DriveFixture::media(const std::string& label) const { return media_.path() / label; }

void DriveFixture::write(const fs::path& relative, const std::string& content) const {
  const fs::path target = root() / relative;
  std::error_code ec;
  // A failure here is not checked directly; the open below then fails, and the final check aborts.
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) setup_failed("writing a file of the drive fixture");
}

void DriveFixture::link(const fs::path& relative, const fs::path& target) const {
  const fs::path at = root() / relative;
  std::error_code ec;
  fs::create_directories(at.parent_path(), ec);
  // Removing first lets a link be replaced, since creating a symlink fails when the path already
  // exists.
  fs::remove(at, ec);
  fs::create_directory_symlink(target, at, ec);
  if (ec) setup_failed("linking a node of the drive fixture");
}

void DriveFixture::add_disk(const std::string& name, FixtureDevice device, bool removable,
                            std::optional<std::string> scsi_type) {
  const fs::path node = disk_node(name);
  write(node / "removable", removable ? "1\n" : "0\n");
  write(node / "dev", device.text() + "\n");
  if (scsi_type) write(node / "device/type", *scsi_type + "\n");
  // Relative links, as sysfs has them, so that they resolve inside the tree.
  link(fs::path("sys/dev/block") / device.text(),
       fs::path("../..") / node.lexically_relative("sys"));
  // The link sys/class/block/sdb resolves to ../../devices/pci0000:00/usb1/1-1/host6/block/sdb,
  // going up from sys/class/block to sys.
  link(fs::path("sys/class/block") / name, fs::path("../..") / node.lexically_relative("sys"));
}

void DriveFixture::add_partition(const std::string& disk, const std::string& name,
                                 FixtureDevice device) {
  // The partition node nests inside its disk's node, and its "partition" file marks it as one.
  const fs::path node = disk_node(disk) / name;
  write(node / "partition", "1\n");
  write(node / "dev", device.text() + "\n");
  link(fs::path("sys/dev/block") / device.text(),
       fs::path("../..") / node.lexically_relative("sys"));
  link(fs::path("sys/class/block") / name, fs::path("../..") / node.lexically_relative("sys"));
}

void DriveFixture::set_udev_record(FixtureDevice device, const std::string& properties) {
  // The file name is "b" plus the device numbers, e.g. run/udev/data/b8:17.
  write(fs::path("run/udev/data") / ("b" + device.text()), properties);
}

void DriveFixture::add_mount(FixtureDevice device, const std::string& fs_root,
                             const fs::path& mount_point, const std::string& fs_type,
                             const std::string& source) {
  // Ids start at 100 and rise by one per mount; each id also serves as the shared peer group, and
  // the parent id is always 1.
  const int id = next_mount_id_++;
  mountinfo_ += std::to_string(id) + " 1 " + device.text() + " " + escape_field(fs_root) + " " +
                escape_field(mount_point.string()) +
                " rw,nosuid,nodev,relatime shared:" + std::to_string(id) + " - " + fs_type + " " +
                escape_field(source) + " rw,fmask=0022\n";
  // The whole text is rewritten, so lines given to set_mountinfo stay ahead of the ones added
  // after it.
  write("proc/self/mountinfo", mountinfo_);
}

void DriveFixture::set_mountinfo(const std::string& text) {
  mountinfo_ = text;
  write("proc/self/mountinfo", mountinfo_);
}

FixtureStick DriveFixture::add_stick(const std::string& label, const std::string& serial) {
  const int index = sticks_++;
  FixtureStick stick;
  // The first stick is sdb, the next sdc, and so on by the count of sticks added.
  stick.disk = std::string("sd") + static_cast<char>('b' + index);
  stick.partition = stick.disk + "1";
  // Each disk gets a block of 16 minors with major 8, and its partition takes the disk's minor
  // plus one: the first stick is 8:16 and 8:17, the second 8:32 and 8:33.
  const auto base_minor = static_cast<std::uint32_t>(16 * (index + 1));
  stick.device = {8, base_minor + 1};
  stick.mount_point = media(label);
  std::error_code ec;
  fs::create_directories(stick.mount_point, ec);
  if (ec) setup_failed("creating the mount point of a fixture stick");
  add_disk(stick.disk, {8, base_minor}, true, "0");
  add_partition(stick.disk, stick.partition, stick.device);
  set_udev_record(stick.device, "E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=" + serial +
                                    "\nE:ID_FS_UUID_ENC=" + serial + "\nE:ID_BUS=usb\n");
  // Mounted at the filesystem's root, with /dev/<partition> as the source.
  add_mount(stick.device, "/", stick.mount_point, "vfat", "/dev/" + stick.partition);
  return stick;
}

void DriveFixture::pull(const FixtureStick& stick) {
  std::error_code ec;
  fs::remove_all(root() / disk_node(stick.disk), ec);
  fs::remove(root() / "sys/dev/block" / stick.device.text(), ec);
  // The disk's device is the partition's minor minus one, as add_stick assigned it.
  fs::remove(root() / "sys/dev/block" / FixtureDevice{8, stick.device.minor - 1}.text(), ec);
  fs::remove(root() / "sys/class/block" / stick.disk, ec);
  fs::remove(root() / "sys/class/block" / stick.partition, ec);
  fs::remove(root() / "run/udev/data" / ("b" + stick.device.text()), ec);
}

}  // namespace j4::testing
