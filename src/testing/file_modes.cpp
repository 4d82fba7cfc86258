#include "testing/file_modes.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace j4::testing {

ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(previous_); }

std::string mode_text(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  return fmt::format("{:04o}", info.st_mode & 07777);
}

}  // namespace j4::testing
