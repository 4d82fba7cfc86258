#pragma once
// Reading the console's configuration file from the drive: at most one byte
// more than the file may hold, so that a larger file is refused without being
// read whole, and never waiting on what is not a regular file (a FIFO in its
// place would hold the start-up forever).

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/util/error.hpp"

namespace j4::console {

// The first `max_bytes` + 1 bytes of the regular file at `path` (all of it
// when it is no larger). Errors (plain messages naming the path and the
// system's reason): the file cannot be opened or read, or is not a regular
// file.
core::Result<std::string> read_bounded_file(const std::filesystem::path& path,
                                            std::size_t max_bytes);

}  // namespace j4::console
