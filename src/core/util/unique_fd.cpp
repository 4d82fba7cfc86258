/*
 * Closes any descriptor already held before taking ownership of the new one.
 */
#include "core/util/unique_fd.hpp"

#include <unistd.h>

namespace j4::core {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace j4::core
