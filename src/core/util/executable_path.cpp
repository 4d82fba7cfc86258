#include "core/util/executable_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace j4::core {

Result<std::filesystem::path> current_executable_path() {
  // readlink does not say whether it cut the path short: grow until it fits.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return fail(std::string("reading /proc/self/exe: ") + std::strerror(errno));
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace j4::core
