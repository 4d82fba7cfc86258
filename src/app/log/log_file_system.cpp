/*
 * Implements the log sink's file operations with direct POSIX calls, and posix_log_file_system
 * returns the one process-wide instance. open_append lets core::open_private_file open the file
 * and check it. It then measures the file's size and hands the raw descriptor to the caller. The
 * caller later passes that descriptor back to write and close.
 */
#include "app/log/log_file_system.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/util/private_files.hpp"

namespace j4::app {
namespace {

class PosixLogFileSystem final : public LogFileSystem {
 public:
  std::optional<OpenedLogFile> open_append(const std::filesystem::path& path) override {
    auto fd = core::open_private_file(path, core::PrivateFileAccess::AppendOrCreate);
    if (!fd) return std::nullopt;
    struct stat info {};
    // The size is measured through the descriptor just opened, so it belongs to that same file
    // even if the path is replaced in between.
    if (::fstat(fd->get(), &info) != 0) return std::nullopt;
    return OpenedLogFile{fd->release(), static_cast<std::uint64_t>(info.st_size)};
  }

  std::size_t write(int fd, std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      // An interrupted write is retried. Any other error, or a write of zero bytes, ends the loop,
      // and the short count is returned.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void close(int fd) override { ::close(fd); }

  bool exists(const std::filesystem::path& path) override {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  }

  bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0;
  }

  void remove(const std::filesystem::path& path) override { ::unlink(path.c_str()); }
};

}  // namespace

LogFileSystem& posix_log_file_system() {
  // The instance is allocated and never deleted, so it stays usable while static objects are being
  // destroyed.
  static LogFileSystem* fs = new PosixLogFileSystem();
  return *fs;
}

}  // namespace j4::app
