#pragma once
// The logging facade every module writes through.
//
// A record has a level, a target (a text such as "j4_workspace_suite::mesh_runtime"
// or "j4_diagnostics"; not a C++ namespace) and a message. Until a program installs
// its logger, every record is dropped.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace j4::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Lower-case level name: "error", "warn", "info", "debug", "trace".
std::string_view level_name(Level level);

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(Level level, std::string_view target, std::string_view message) = 0;
};

// Installs the process-wide logger. The logger must live until the process ends
// (detached threads may still log at exit); passing nullptr drops records again.
void set_logger(Logger* logger);

// `text` with every control character (C0, DEL and C1) written as "\u" and
// four hex digits and every invalid UTF-8 byte as U+FFFD; anything else is
// left as it is, so that ordinary text reads unchanged and escaping twice
// changes nothing more. How a log line carries a text from outside (a
// service's id, a message another program wrote): the text can neither end
// the line nor write escape codes, as in the event lines.
std::string escaped(std::string_view text);

bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);

// Formats only when the record would be kept.
template <typename... Args>
void logf(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace j4::log
