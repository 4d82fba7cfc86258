#pragma once
// A process logger for the subsystems' tests that keeps the messages of one
// level and target, from every thread; installed for its lifetime. By default
// it keeps the errors of "j4_workspace_suite::app".

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.hpp"

namespace j4::testing {

class LogRecorder final : public log::Logger {
 public:
  LogRecorder() { log::set_logger(this); }
  ~LogRecorder() override { log::set_logger(nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  bool enabled(log::Level, std::string_view) const override { return true; }
  void log(log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    if (level == wanted_level_ && target == wanted_target_) kept_.emplace_back(message);
  }

  // From now on keeps the messages of `level` under `target` (the records
  // before are forgotten).
  void keep(log::Level level, std::string_view target) {
    std::lock_guard lock(mutex_);
    wanted_level_ = level;
    wanted_target_ = std::string(target);
    kept_.clear();
  }
  std::vector<std::string> kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  mutable std::mutex mutex_;
  log::Level wanted_level_ = log::Level::Error;
  std::string wanted_target_ = "j4_workspace_suite::app";
  std::vector<std::string> kept_;
};

}  // namespace j4::testing
