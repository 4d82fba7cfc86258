/*
 * Sleeps in slices of at most 10 ms, returning false as soon as stop is seen and true once the
 * steady-clock deadline passes; stop is checked first, so a set flag with a zero duration gives
 * false.
 */
#include "portable/stop_flag.hpp"

#include <thread>

namespace j4::portable {

bool pause_unless_stopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
  constexpr auto kSlice = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (stop.load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
}

}  // namespace j4::portable
