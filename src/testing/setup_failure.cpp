/*
 * Reports a failed test set-up step on stderr with errno and its text, then aborts.
 */
#include "testing/setup_failure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace j4::testing {

void setup_failed(std::string_view what) {
  // Saved first because fprintf may change errno.
  const int error = errno;
  std::fprintf(stderr, "test set-up failed: %.*s (errno %d: %s)\n", static_cast<int>(what.size()),
               what.data(), error, std::strerror(error));
  std::fflush(stderr);
  std::abort();
}

}  // namespace j4::testing
