#pragma once
// The few file operations the log file sink performs, behind an interface so that
// tests can make single operations fail.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace j4::app {

struct OpenedLogFile {
  int fd = -1;
  std::uint64_t size = 0;  // bytes already in the file
};

class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  // Opens the file for appending, creating it when missing (mode 0600: the log
  // quotes what the user's programs did), and measures it; nothing when either
  // fails, or when what is at `path` is not a regular file of this user with a
  // single link (a link is not followed, a FIFO not waited on).
  virtual std::optional<OpenedLogFile> open_append(const std::filesystem::path& path) = 0;
  // Writes as much of `bytes` as it can; returns how many bytes were written.
  virtual std::size_t write(int fd, std::string_view bytes) = 0;
  virtual void close(int fd) = 0;
  virtual bool exists(const std::filesystem::path& path) = 0;
  // False when the rename failed.
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Failures, including a missing file, are ignored.
  virtual void remove(const std::filesystem::path& path) = 0;
};

// The real file system (POSIX calls). Process-wide, never destroyed.
LogFileSystem& posix_log_file_system();

}  // namespace j4::app
