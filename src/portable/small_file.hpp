#pragma once
// Reading the small text files of /proc and /sys whole. Their reported size
// is no guide (sysfs says 4096, /proc says 0), so they are read to the end.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace j4::portable {

// The whole content of `path`, or nothing when it cannot be opened or read
// or holds more than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace j4::portable
