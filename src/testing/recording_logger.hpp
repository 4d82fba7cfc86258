#pragma once
// A process logger for tests that keeps every record up to a level (all of
// them by default); installed for the lifetime of the object. Threads that may
// still log must have ended before it goes.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.hpp"

namespace j4::testing {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

class RecordingLogger final : public log::Logger {
 public:
  explicit RecordingLogger(log::Level most = log::Level::Trace) : most_(most) {
    log::set_logger(this);
  }
  ~RecordingLogger() override { log::set_logger(nullptr); }
  RecordingLogger(const RecordingLogger&) = delete;
  RecordingLogger& operator=(const RecordingLogger&) = delete;

  bool enabled(log::Level level, std::string_view) const override { return level <= most_; }
  void log(log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), std::string(message)});
  }

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // Forgets the records kept so far.
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }
  // The messages of the records of `level` under `target`.
  std::vector<std::string> messages(log::Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.level == level && r.target == target) out.push_back(r.message);
    }
    return out;
  }
  // Whether a record of `level` under `target` holds `text` in its message.
  bool contains(log::Level level, std::string_view target, std::string_view text) const {
    for (const auto& r : records()) {
      if (r.level == level && r.target == target && r.message.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // The messages of the records under `target`, whatever their level.
  std::vector<std::string> messages(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.target == target) out.push_back(r.message);
    }
    return out;
  }

 private:
  const log::Level most_;
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace j4::testing
