#pragma once
// Whole reads and writes on a file descriptor, retried across EINTR and short
// transfers.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace j4::core {

// Reads from `fd` until its end or until `max_bytes` bytes are read, whichever
// comes first. Fails with the system's reason ("Input/output error", ...).
Result<std::string> read_at_most(int fd, std::size_t max_bytes);

// Writes all of `bytes` to `fd`. Fails with the system's reason ("No space
// left on device", ...); what was written before the failure stays written.
Status write_all(int fd, std::string_view bytes);

}  // namespace j4::core
