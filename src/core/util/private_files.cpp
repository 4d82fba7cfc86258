#include "core/util/private_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace j4::core {
namespace {

std::unexpected<Error> fail_errno(int error) {
  return fail(std::generic_category().message(error));
}

bool names_a_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

Status create_private_file(const std::filesystem::path& path) {
  // mknod creates a regular file exactly as open(O_CREAT | O_EXCL) would, but
  // leaves no descriptor to close.
  if (::mknod(path.c_str(), S_IFREG | kPrivateFileMode, 0) == 0) return {};
  const int error = errno;
  if (error != EEXIST) return fail_errno(error);
  // What is there is taken only as a regular file: through a link (dangling
  // or not) the file opened would be another, created with another's mode.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail_errno(errno);
  if (S_ISLNK(info.st_mode)) return fail("is a symbolic link");
  if (S_ISDIR(info.st_mode)) return fail_errno(EISDIR);
  if (!S_ISREG(info.st_mode)) return fail("is not a regular file");
  return {};
}

}  // namespace j4::core
