/*
 * Implements DriveFiles with direct POSIX calls: each method makes one system call, or one per
 * loop round. A failure becomes an error naming the action and the path, followed by strerror's
 * text for errno.
 */
#include "host/drive_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace j4::host {
namespace {

// Joins the action with the system's text for `error`, as in "removing <path>: Directory not
// empty".
std::unexpected<core::Error> failure(const std::string& doing, int error) {
  return core::fail(doing + ": " + std::strerror(error));
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

}  // namespace

core::Status PosixDriveFiles::create_directory(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) != 0) return failure("creating " + path_text(dir), errno);
  // The umask may have narrowed the mode; FAT and exFAT keep none and refuse
  // the change, which is of no matter there.
  (void)::chmod(dir.c_str(), mode);
  return {};
}

core::Result<core::UniqueFd> PosixDriveFiles::open_for_reading(const std::filesystem::path& file) {
  // O_CLOEXEC keeps the descriptor out of any program started meanwhile; O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal.
  core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return failure("opening " + path_text(file), errno);
  return fd;
}

core::Result<core::UniqueFd> PosixDriveFiles::create_file(const std::filesystem::path& file,
                                                          mode_t mode) {
  core::UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode));
  if (!fd.valid()) return failure("creating " + path_text(file), errno);
  (void)::fchmod(fd.get(), mode);  // as for folders
  return fd;
}

core::Result<std::size_t> PosixDriveFiles::read(int fd, std::span<std::uint8_t> buffer) {
  // Retries only on EINTR; any other error ends the read, and 0 at the end of the file is returned
  // as is.
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return failure("reading the console program", errno);
  }
}

core::Status PosixDriveFiles::write_all(int fd, std::span<const std::uint8_t> bytes) {
  // A short write advances past what was written and loops: of 8192 bytes with 5000 accepted, 3192
  // go in the next round.
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return failure("writing to the drive", errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

core::Status PosixDriveFiles::sync_file(int fd) {
  if (::fsync(fd) != 0) return failure("flushing a file to the drive", errno);
  return {};
}

core::Status PosixDriveFiles::sync_directory(const std::filesystem::path& dir) {
  // A folder is flushed through a read-only descriptor of itself; O_DIRECTORY refuses a path that
  // is not a folder.
  core::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failure("opening " + path_text(dir), errno);
  // A filesystem that cannot flush a folder by itself says EINVAL; its
  // entries then went out with the files.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    return failure("flushing " + path_text(dir), errno);
  }
  return {};
}

core::Status PosixDriveFiles::remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return failure("removing " + path_text(file), errno);
  return {};
}

core::Status PosixDriveFiles::remove_directory(const std::filesystem::path& dir) {
  // rmdir fails with ENOTEMPTY on a folder that still holds anything, so a folder with other files
  // in it is kept.
  if (::rmdir(dir.c_str()) != 0) return failure("removing " + path_text(dir), errno);
  return {};
}

}  // namespace j4::host
