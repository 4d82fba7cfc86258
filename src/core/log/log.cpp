/*
 * Turns levels into names, escapes outside text for log lines, and routes records through one
 * process-wide logger pointer. set_logger stores the pointer, enabled and log read it, and while
 * none is stored every record is dropped.
 */
#include "core/log/log.hpp"

#include <atomic>
#include <cstdint>

#include "core/util/text.hpp"

namespace j4::log {
namespace {
// The release store and acquire loads pair up, so a reader that sees the pointer also sees the
// installed logger fully built.
std::atomic<Logger*> g_logger{nullptr};
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warn:
      return "warn";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  // Reached only for a value outside the five enumerators.
  return "trace";
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = core::next_code_point(text, pos);
    if (!cp) {
      out += "\uFFFD";  // a byte that starts no valid sequence
      ++pos;
    } else if (*cp < 0x20 || (*cp >= 0x7f && *cp <= 0x9f)) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(*cp));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

void set_logger(Logger* logger) { g_logger.store(logger, std::memory_order_release); }

bool enabled(Level level, std::string_view target) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  // One load serves both the check and the call, so both reach the same logger.
  if (logger != nullptr && logger->enabled(level, target)) logger->log(level, target, message);
}

}  // namespace j4::log
