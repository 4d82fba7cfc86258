#pragma once
// A process logger for tests that keeps every record; installed for the
// lifetime of the object.

#include <mutex>
#include <string>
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
  RecordingLogger() { log::set_logger(this); }
  ~RecordingLogger() override { log::set_logger(nullptr); }
  RecordingLogger(const RecordingLogger&) = delete;
  RecordingLogger& operator=(const RecordingLogger&) = delete;

  bool enabled(log::Level, std::string_view) const override { return true; }
  void log(log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), std::string(message)});
  }

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The messages of the records of `level` under `target`.
  std::vector<std::string> messages(log::Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.level == level && r.target == target) out.push_back(r.message);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace j4::testing
