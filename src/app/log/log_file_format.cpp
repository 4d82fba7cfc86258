/*
 * Names the log file generations and formats each file line as Unix seconds, the unpadded
 * upper-case level and the payload, for example "1714564800 WARN x".
 */
#include "app/log/log_file_format.hpp"

#include <fmt/format.h>

namespace j4::app {

std::string log_file_name(int generation) {
  if (generation == 0) return "desktop.log";
  // Generation 2, for example, gives "desktop.2.log".
  return fmt::format("desktop.{}.log", generation);
}

std::string_view upper_level_name(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "ERROR";
    case log::Level::Warn:
      return "WARN";
    case log::Level::Info:
      return "INFO";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Trace:
      return "TRACE";
  }
  return "TRACE";
}

std::string format_file_line(std::int64_t unix_seconds, log::Level level,
                             std::string_view payload) {
  return fmt::format("{} {} {}\n", unix_seconds, upper_level_name(level), payload);
}

}  // namespace j4::app
