#include "app/startup_trace.hpp"

#include <fmt/format.h>

#include "core/log/log.hpp"

namespace j4::app {
namespace {

double ms_between(StartupTrace::Clock::time_point from, StartupTrace::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

StartupTrace::StartupTrace(std::function<Clock::time_point()> now)
    : now_(std::move(now)), start_(now_()), last_(start_) {}

void StartupTrace::step(std::string_view step) {
  const auto now = now_();
  steps_.push_back({std::string(step), ms_between(last_, now), ms_between(start_, now)});
  last_ = now;
}

std::vector<std::string> StartupTrace::lines() const {
  std::vector<std::string> out;
  out.reserve(steps_.size());
  for (const Step& s : steps_) {
    out.push_back(fmt::format("startup {} {:.1f} ms (at {:.1f} ms)", s.name, s.ms, s.at_ms));
  }
  return out;
}

void StartupTrace::log_once() {
  if (logged_) return;
  logged_ = true;
  if (!log::enabled(log::Level::Debug, kStartupLogTarget)) return;
  for (const std::string& line : lines()) log::debug(kStartupLogTarget, "{}", line);
  log::debug(kStartupLogTarget, "startup total {:.1f} ms", ms_between(start_, last_));
}

}  // namespace j4::app
