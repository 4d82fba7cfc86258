/*
 * Reads the console's configuration file without blocking and without reading an oversized file
 * whole. It opens the file non-blocking, checks through the open descriptor that it is a regular
 * file, then reads at most one byte past the limit so the caller can tell when the limit was
 * passed. Errors from system calls carry the errno text beside the path.
 */
#include "console/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/util/fd_io.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::console {
namespace {

// Must be called straight after the failing call, while errno still holds its reason; the result
// reads like "opening /path: reason".
core::Error system_error(std::string_view what, const std::filesystem::path& path) {
  return core::Error::message(std::string(what) + " " + path.string() + ": " +
                              std::strerror(errno));
}

}  // namespace

core::Result<std::string> read_bounded_file(const std::filesystem::path& path,
                                            std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  core::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return std::unexpected(system_error("opening", path));
  struct stat info {};
  // fstat on the open descriptor checks the same file that will be read, not a path that could be
  // swapped in between.
  if (::fstat(file.get(), &info) != 0) return std::unexpected(system_error("reading", path));
  if (!S_ISREG(info.st_mode)) {
    return core::fail("reading " + path.string() + ": not a regular file");
  }
  // One byte past the limit: with max_bytes 4096, a 5000-byte file yields 4097 bytes, which shows
  // it is too large.
  auto bytes = core::read_at_most(file.get(), max_bytes + 1);
  if (!bytes) return core::fail("reading " + path.string() + ": " + bytes.error().cause());
  return bytes;
}

}  // namespace j4::console
