/*
 * Builds the desktop process logger and sends each record through it. install_desktop_logger reads
 * the environment once through desktop_logger_settings and prints the ignored filter parts as
 * warnings. It opens the file sink when a logs directory is known and installs a DesktopLogger
 * that is never freed. Each log call first asks desktop_log_enabled. The record then goes to the
 * console if the console filter passes it and, separately, its file payload goes to the sink.
 */
#include "app/log/desktop_logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "app/log/log_console_format.hpp"
#include "app/log/log_routing.hpp"

namespace j4::app {

ConsoleWriter stderr_console_writer() {
  // The mutex is allocated once and never freed, and every writer this function returns shares it.
  // A writer still running while the process exits therefore never locks a destroyed mutex.
  static std::mutex* const console_mutex = new std::mutex();
  return [](std::string_view line) {
    std::lock_guard lock(*console_mutex);
    // The loop is needed because write may accept only part of the line. An interrupted call is
    // retried, but an error or a zero-byte write abandons the rest of the line.
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  };
}

DesktopLogger::DesktopLogger(LogFilter console_filter, bool colour,
                             std::unique_ptr<LogFileSink> file, ConsoleWriter console,
                             const core::Clock& clock)
    : filter_(std::move(console_filter)),
      colour_(colour),
      file_(std::move(file)),
      console_(std::move(console)),
      clock_(clock) {}

bool DesktopLogger::enabled(log::Level level, std::string_view target) const {
  return desktop_log_enabled(level, target);
}

void DesktopLogger::log(log::Level level, std::string_view target, std::string_view message) {
  // This shared gate comes first, so a record it rejects reaches neither the console nor the file,
  // whatever the console filter would say.
  if (!desktop_log_enabled(level, target)) return;
  if (console_ && filter_.passes(level, target, message)) {
    // The clock gives milliseconds, and dividing by 1000 truncates them to whole Unix seconds,
    // e.g. 1714564800123 becomes 1714564800.
    console_(format_console_line(clock_.wall_ms() / 1000, level, target, message, colour_));
  }
  if (!file_) return;
  // file_payload decides what, if anything, of the record goes to the file. A record without a
  // payload is not written there even when the console showed it.
  if (auto payload = file_payload(level, target, message)) file_->write(level, *payload);
}

DesktopLoggerSettings desktop_logger_settings(const release::EnvLookup& env,
                                              bool console_is_terminal) {
  auto filter_setting = env(kLogFilterVariable);
  auto style_setting = env(kLogStyleVariable);
  // An unset variable becomes nullopt so that each parser applies its default. A variable that is
  // set but empty is passed on as an empty string.
  auto parsed = parse_log_filter(filter_setting ? std::optional<std::string_view>(*filter_setting)
                                                : std::nullopt);
  auto style = parse_log_style(style_setting ? std::optional<std::string_view>(*style_setting)
                                             : std::nullopt);
  auto dir = release::logs_dir(env);
  return {std::move(parsed.filter), use_colour(style, console_is_terminal),
          dir ? std::optional(*dir) : std::nullopt, std::move(parsed.warnings)};
}

void install_desktop_logger() {
  // call_once ensures that concurrent or repeated calls build and install at most one logger.
  static std::once_flag once;
  std::call_once(once, [] {
    // isatty returns 1 only when standard error is a terminal, and that result is what the Auto
    // colour style depends on.
    auto settings = desktop_logger_settings(release::process_env(), ::isatty(STDERR_FILENO) == 1);
    auto console = stderr_console_writer();
    // The developer asked for these settings; tell them what was ignored.
    for (const auto& warning : settings.warnings) console("warning: " + warning + "\n");
    std::unique_ptr<LogFileSink> file;
    // If the open fails, file stays null and the logger runs with the console only.
    if (settings.logs_dir) file = LogFileSink::open(*settings.logs_dir);
    // Never destroyed: detached threads may still log while the process exits.
    auto* logger = new DesktopLogger(std::move(settings.console_filter), settings.colour,
                                     std::move(file), std::move(console));
    log::set_logger(logger);
  });
}

}  // namespace j4::app
