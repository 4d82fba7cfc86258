/*
 * Reads a file whole in 4096-byte chunks until end of file, failing on an open error, on a read
 * error other than EINTR, or when it holds more than limit bytes.
 */
#include "portable/small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/unique_fd.hpp"

namespace j4::portable {

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    // Checked before appending, so the text never grows past limit; exactly limit bytes is
    // accepted.
    if (text.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace j4::portable
