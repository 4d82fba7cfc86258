#include "core/log/log.hpp"

#include <atomic>

namespace j4::log {
namespace {
std::atomic<Logger*> g_logger{nullptr};
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "trace";
}

void set_logger(Logger* logger) { g_logger.store(logger, std::memory_order_release); }

bool enabled(Level level, std::string_view target) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger != nullptr && logger->enabled(level, target)) logger->log(level, target, message);
}

}  // namespace j4::log
