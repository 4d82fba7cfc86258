/*
 * Sets both the soft and hard core-file limits to zero with setrlimit, turning a failure into an
 * error that carries errno's message.
 */
#include "core/util/core_dumps.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace j4::core {

Status disable_core_dumps() {
  const struct rlimit none {};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) return fail(std::generic_category().message(errno));
  return {};
}

}  // namespace j4::core
