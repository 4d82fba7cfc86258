#pragma once
// The desktop's start-up trace: each step from main to the first frame on
// the screen, with the milliseconds it took. The steps are noted as they end
// and written, once the first frame is shown, as DEBUG lines to the console
// stream (target kStartupLogTarget, e.g. J4_LOG=j4_workspace_suite::startup=debug);
// DEBUG records of that target never reach the log file.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace j4::app {

inline constexpr const char* kStartupLogTarget = "j4_workspace_suite::startup";

class StartupTrace {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` is the clock the steps are timed with; the trace starts at its
  // first reading.
  explicit StartupTrace(std::function<Clock::time_point()> now = &Clock::now);

  // Notes that `step` ended now; it took the time since the previous step
  // (or the start).
  void step(std::string_view step);

  // One line per step, in order: "startup <step> <ms> ms (at <total> ms)",
  // the milliseconds with one decimal.
  std::vector<std::string> lines() const;

  // Writes lines() at DEBUG to kStartupLogTarget, and a last line with the
  // total, "startup total <total> ms"; only the first call
  // writes anything.
  void log_once();

 private:
  struct Step {
    std::string name;
    double ms = 0;
    double at_ms = 0;
  };
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::vector<Step> steps_;
  bool logged_ = false;
};

}  // namespace j4::app
