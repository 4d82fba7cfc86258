#pragma once
// The desktop program's logger: a filtered console stream on standard error for
// the developer and, when it could be opened, the rotating log file for support.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/log/log_file_sink.hpp"
#include "app/log/log_filter.hpp"
#include "core/log/log.hpp"
#include "core/util/clock.hpp"
#include "release/app_dirs.hpp"

namespace j4::app {

// The environment variables of the console stream: the filter directives (see
// log_filter.hpp) and the colour style ("auto", "always", "never").
inline constexpr const char* kLogFilterVariable = "J4_LOG";
inline constexpr const char* kLogStyleVariable = "J4_LOG_STYLE";

// Receives each formatted console line.
using ConsoleWriter = std::function<void(std::string_view line)>;

// Writes to standard error, one whole line per call, lines never interleaved.
ConsoleWriter stderr_console_writer();

class DesktopLogger final : public log::Logger {
 public:
  // `file` may be null (console only). `clock` must outlive the logger.
  DesktopLogger(LogFilter console_filter, bool colour, std::unique_ptr<LogFileSink> file,
                ConsoleWriter console = stderr_console_writer(),
                const core::Clock& clock = core::SystemClock::instance());

  // See desktop_log_enabled (log_routing.hpp).
  bool enabled(log::Level level, std::string_view target) const override;
  // Writes the record to the console when the filter passes it and, independently,
  // its file payload (if it has one) to the log file.
  void log(log::Level level, std::string_view target, std::string_view message) override;

  bool has_file_sink() const { return file_ != nullptr; }

 private:
  LogFilter filter_;
  bool colour_;
  std::unique_ptr<LogFileSink> file_;
  ConsoleWriter console_;
  const core::Clock& clock_;
};

struct DesktopLoggerSettings {
  LogFilter console_filter;
  bool colour = false;
  // Nothing when the logs directory cannot be determined.
  std::optional<std::filesystem::path> logs_dir;
  // Parts of the filter setting that were ignored.
  std::vector<std::string> warnings;
};

// Reads the two variables and the logs directory from `env`.
DesktopLoggerSettings desktop_logger_settings(const release::EnvLookup& env,
                                              bool console_is_terminal);

// Builds the logger from the process environment and makes it the process logger,
// once: later calls do nothing. Cannot fail: when the log file cannot be opened the
// logger has the console stream only. The logger is never destroyed.
void install_desktop_logger();

}  // namespace j4::app
