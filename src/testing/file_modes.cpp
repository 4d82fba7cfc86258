/*
 * Sets the process umask for a scope and reads or changes permissions and owners of a path itself,
 * never a link's target, for tests of the modes and owners their code gives files.
 */
#include "testing/file_modes.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace j4::testing {

ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(previous_); }

std::string mode_text(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  // Masking with 07777 keeps the setuid, setgid and sticky bits and drops the file type, so a
  // directory created 0700 prints as "0700".
  return fmt::format("{:04o}", info.st_mode & 07777);
}

uid_t another_user_id() { return ::geteuid() == 65534 ? 65533 : 65534; }

bool give_to_another_user(const std::filesystem::path& path) {
  const uid_t other = another_user_id();
  return ::lchown(path.c_str(), other, other) == 0;
}

}  // namespace j4::testing
