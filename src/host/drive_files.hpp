#pragma once
// The file operations that console preparation performs on a drive, behind
// an interface so that each one's failure can be injected in tests. Every
// failure is an error whose text names the operation and the system's reason
// ("creating /media/ana/STICK/J4 Console: File exists").

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/util/error.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::host {

class DriveFiles {
 public:
  virtual ~DriveFiles() = default;

  // Creates the folder `dir`, which must not exist yet, and gives it `mode`
  // where the filesystem keeps modes (the umask does not narrow it).
  virtual core::Status create_directory(const std::filesystem::path& dir, mode_t mode) = 0;
  virtual core::Result<core::UniqueFd> open_for_reading(const std::filesystem::path& file) = 0;
  // Creates `file`, which must not exist yet, for writing, with `mode` as
  // create_directory does.
  virtual core::Result<core::UniqueFd> create_file(const std::filesystem::path& file,
                                                   mode_t mode) = 0;
  // Reads at most `buffer.size()` bytes; 0 at the end of the file. A read
  // interrupted by a signal is repeated.
  virtual core::Result<std::size_t> read(int fd, std::span<std::uint8_t> buffer) = 0;
  // Writes all of `bytes`.
  virtual core::Status write_all(int fd, std::span<const std::uint8_t> bytes) = 0;
  // Flushes the file's data to the device.
  virtual core::Status sync_file(int fd) = 0;
  // Flushes a folder's entries to the device.
  virtual core::Status sync_directory(const std::filesystem::path& dir) = 0;
  virtual core::Status remove_file(const std::filesystem::path& file) = 0;
  virtual core::Status remove_directory(const std::filesystem::path& dir) = 0;
};

// The real ones, over POSIX calls.
class PosixDriveFiles final : public DriveFiles {
 public:
  core::Status create_directory(const std::filesystem::path& dir, mode_t mode) override;
  core::Result<core::UniqueFd> open_for_reading(const std::filesystem::path& file) override;
  core::Result<core::UniqueFd> create_file(const std::filesystem::path& file, mode_t mode) override;
  core::Result<std::size_t> read(int fd, std::span<std::uint8_t> buffer) override;
  core::Status write_all(int fd, std::span<const std::uint8_t> bytes) override;
  core::Status sync_file(int fd) override;
  core::Status sync_directory(const std::filesystem::path& dir) override;
  core::Status remove_file(const std::filesystem::path& file) override;
  core::Status remove_directory(const std::filesystem::path& dir) override;
};

}  // namespace j4::host
