#include "core/util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/util/fd_io.hpp"

namespace j4::core {
namespace {

std::unexpected<Error> fail_errno(int error) {
  return fail(std::generic_category().message(error));
}

bool names_a_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether what `info` describes (links not followed) is a file that the
// program's folders may hold.
Status check_file(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return fail("is a symbolic link");
  if (S_ISDIR(info.st_mode)) return fail_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) return fail("is not a regular file");
  if (info.st_uid != ::geteuid()) return fail("belongs to another user");
  // A second name may lie in any folder: writes would reach the file there.
  if (info.st_nlink != 1) return fail("has another link");
  return {};
}

Status check_file_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail_errno(errno);
  return check_file(info);
}

int open_flags(PrivateFileAccess access) {
  // Without O_NONBLOCK, opening a FIFO waits for the other end, and a device
  // may wait for its hardware.
  constexpr int kAlways = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  switch (access) {
    case PrivateFileAccess::Read:
      return O_RDONLY | kAlways;
    case PrivateFileAccess::AppendOrCreate:
      return O_WRONLY | O_APPEND | O_CREAT | kAlways;
    case PrivateFileAccess::ReadWriteOrCreate:
      return O_RDWR | O_CREAT | kAlways;
  }
  return O_RDONLY | kAlways;
}

}  // namespace

Status create_private_directories(const std::filesystem::path& dir) {
  // Up to the nearest ancestor that is there, then down again creating each.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path current = dir; !current.empty();) {
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail_errno(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return fail_errno(errno);
    missing.push_back(current);
    std::filesystem::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateDirectoryMode) == 0) continue;
    const int error = errno;
    if (error == EEXIST && names_a_directory(*it)) continue;
    return fail_errno(error);
  }
  return {};
}

Status check_own_directory(const std::filesystem::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return fail_errno(errno);
  if (!S_ISDIR(info.st_mode)) return fail("is not a directory");
  if (info.st_uid != ::geteuid()) return fail("belongs to another user");
  return {};
}

Result<UniqueFd> open_private_file(const std::filesystem::path& path, PrivateFileAccess access) {
  UniqueFd fd(::open(path.c_str(), open_flags(access), kPrivateFileMode));
  if (!fd.valid()) {
    const int error = errno;
    // O_NOFOLLOW's refusal of a link, and a FIFO without a reader refusing a
    // writer that will not wait: said as what is there.
    if (error == ELOOP || error == ENXIO) {
      if (auto checked = check_file_at(path); !checked) return std::unexpected(checked.error());
    }
    return fail_errno(error);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail_errno(errno);
  if (auto checked = check_file(info); !checked) return std::unexpected(checked.error());
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail_errno(errno);
  return fd;
}

Result<std::string> read_private_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto fd = open_private_file(path, PrivateFileAccess::Read);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_at_most(fd->get(), max_bytes);
}

Status create_private_file(const std::filesystem::path& path) {
  // mknod creates a regular file exactly as open(O_CREAT | O_EXCL) would, but
  // leaves no descriptor to close.
  if (::mknod(path.c_str(), S_IFREG | kPrivateFileMode, 0) == 0) return {};
  const int error = errno;
  if (error != EEXIST) return fail_errno(error);
  return check_file_at(path);
}

Status check_private_file_if_present(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail_errno(errno);
  }
  return check_file(info);
}

Status replace_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::string temporary = path.string() + ".XXXXXX";
  // New, and created 0600, so nobody else has it open.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return fail_errno(errno);
  Status written = write_all(fd.get(), bytes);
  if (written && ::close(fd.release()) != 0) written = fail_errno(errno);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail_errno(errno);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace j4::core
