#pragma once
// The desktop log file's names, size limit and line format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/log/log.hpp"

namespace j4::app {

// No log file grows past this, except through a single longer line.
inline constexpr std::size_t kLogFileLimit = 262'144;

// Rotated files are kept as generations 1 (newest) to this one (oldest).
inline constexpr int kOldestLogGeneration = 3;

// "desktop.log" for generation 0 (the current file), else "desktop.<n>.log".
std::string log_file_name(int generation);

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view upper_level_name(log::Level level);

// The Unix time in whole seconds, a space, the level's upper-case name, a space,
// the payload and a line feed.
std::string format_file_line(std::int64_t unix_seconds, log::Level level, std::string_view payload);

}  // namespace j4::app
