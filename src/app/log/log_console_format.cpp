/*
 * Formats console log lines and decides whether they are coloured. format_console_line escapes the
 * message, renders the Unix seconds as a UTC timestamp and pads the level to five characters so
 * that targets line up. With colour it dims the brackets and gives the level a colour escape
 * chosen by level, each followed by a reset. parse_log_style and use_colour turn the style
 * variable and the terminal check into the colour flag.
 */
#include "app/log/log_console_format.hpp"

#include <fmt/format.h>

#include <ctime>

#include "core/util/text.hpp"

namespace j4::app {
namespace {

// WARN and INFO get a trailing space so that every level takes five columns.
std::string_view padded_level(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "ERROR";
    case log::Level::Warn:
      return "WARN ";
    case log::Level::Info:
      return "INFO ";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Trace:
      return "TRACE";
  }
  // This is reached only for a value outside the enumerators, and such a value prints as TRACE.
  return "TRACE";
}

std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "\x1b[31m";
    case log::Level::Warn:
      return "\x1b[33m";
    case log::Level::Info:
      return "\x1b[32m";
    case log::Level::Debug:
      return "\x1b[34m";
    case log::Level::Trace:
      return "\x1b[36m";
  }
  return "";
}

std::string utc_timestamp(std::int64_t unix_seconds) {
  std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  // When gmtime_r cannot convert the time, the raw seconds are printed instead.
  if (gmtime_r(&time, &parts) == nullptr) return std::to_string(unix_seconds);
  // tm_year counts from 1900 and tm_mon from 0, which is why the offsets are added.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

}  // namespace

LogStyle parse_log_style(std::optional<std::string_view> setting) {
  if (!setting) return LogStyle::Auto;
  // The value is trimmed and compared without regard to case, so " never " and "ALWAYS" both
  // match. Any other text falls back to Auto.
  std::string_view value = core::trim(*setting);
  if (core::equals_ignore_ascii_case(value, "always")) return LogStyle::Always;
  if (core::equals_ignore_ascii_case(value, "never")) return LogStyle::Never;
  return LogStyle::Auto;
}

bool use_colour(LogStyle style, bool console_is_terminal) {
  switch (style) {
    case LogStyle::Always:
      return true;
    case LogStyle::Never:
      return false;
    case LogStyle::Auto:
      return console_is_terminal;
  }
  return false;
}

std::string format_console_line(std::int64_t unix_seconds, log::Level level,
                                std::string_view target, std::string_view raw_message,
                                bool colour) {
  // Whatever a caller let through, a record is one line with no escape codes.
  const std::string message = log::escaped(raw_message);
  std::string time = utc_timestamp(unix_seconds);
  if (!colour) return fmt::format("[{} {} {}] {}\n", time, padded_level(level), target, message);
  constexpr std::string_view dim = "\x1b[2m";
  constexpr std::string_view reset = "\x1b[0m";
  // Dim and reset wrap the opening bracket, the level colour starts before the padded level and is
  // reset after it, and the closing bracket is dimmed again before the plain message.
  return fmt::format("{}[{}{} {}{}{} {}{}]{} {}\n", dim, reset, time, level_colour(level),
                     padded_level(level), reset, target, dim, reset, message);
}

}  // namespace j4::app
