/*
 * Logs where a panic happened before the process ends. panic stores its source location in a
 * thread-local, writes the message to standard error and calls std::terminate. The handler set by
 * install_panic_hook then logs that location, or the unknown marker for other causes, to the
 * diagnostics target. It then runs the handler it replaced and aborts.
 */
#include "app/log/panic_hook.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "app/log/log_routing.hpp"
#include "core/log/log.hpp"

namespace j4::app {
namespace {

// Where this thread panicked; empty for an uncaught exception.
thread_local std::optional<std::source_location> t_panic_location;
// This is set on first entry, so a terminate raised while the hook runs skips straight to abort
// instead of re-entering the hook.
thread_local bool t_in_hook = false;

// It is atomic because the hook may read it on any thread.
std::atomic<std::terminate_handler> g_previous_handler{nullptr};

[[noreturn]] void panic_hook() {
  if (!t_in_hook) {
    t_in_hook = true;
    if (log::enabled(log::Level::Error, kDiagnosticsTarget)) {
      std::string event = t_panic_location
                              ? panic_event(t_panic_location->file_name(), t_panic_location->line())
                              : panic_event(kUnknownPanicFile, 0);
      log::log(log::Level::Error, kDiagnosticsTarget, event);
    }
    std::terminate_handler previous = g_previous_handler.load();
    if (previous != nullptr) previous();
  }
  // A previous handler must not return; a panic inside the hook ends here too.
  std::abort();
}

void write_stderr(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    // Unlike the log sink's write, this gives up on any error, including EINTR, so the text may
    // end early.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string panic_event(std::string_view file, std::uint_least32_t line) {
  return fmt::format("panic_at {}:{}", file, line);
}

void panic(std::string_view message, std::source_location where) {
  // This must be stored before terminate so that the hook, running on this same thread, finds the
  // location.
  t_panic_location = where;
  write_stderr(fmt::format("panicked at {}:{}: {}\n", where.file_name(), where.line(), message));
  std::terminate();
}

void install_panic_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The handler already in place is saved before being replaced, so the hook can run it
    // afterwards.
    std::terminate_handler previous = std::get_terminate();
    g_previous_handler.store(previous);
    std::set_terminate(panic_hook);
  });
}

}  // namespace j4::app
