#include "core/util/clock.hpp"

#include <chrono>

namespace j4::core {

std::int64_t SystemClock::wall_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const SystemClock& SystemClock::instance() {
  static const SystemClock* clock = new SystemClock();
  return *clock;
}

std::int64_t now_unix_ms() { return SystemClock::instance().wall_ms(); }
std::int64_t monotonic_ms() { return SystemClock::instance().monotonic_ms(); }

}  // namespace j4::core
