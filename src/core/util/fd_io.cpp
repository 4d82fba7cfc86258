/*
 * Loops read and write over short transfers, retrying on EINTR, and turns any other errno into an
 * error message.
 */
#include "core/util/fd_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace j4::core {
namespace {

std::unexpected<Error> errno_failure() { return fail(std::generic_category().message(errno)); }

}  // namespace

Result<std::string> read_at_most(int fd, std::size_t max_bytes) {
  // Sized up front and shrunk to what was read; a max_bytes of 0 reads nothing and returns empty.
  std::string bytes(max_bytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno_failure();
    // Zero means end of input, so a shorter result is returned.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // write(2) gives 0 only for an empty request; taken as full, not as a loop.
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return errno_failure();
    // Only the written part is dropped; the rest is retried.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace j4::core
