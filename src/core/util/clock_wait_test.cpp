/*
 * Checks wait_or_stop on both clocks. The system clock must return as soon as the stop is set,
 * whether before or during the wait, and report false after a wait that simply elapsed. The manual
 * clock moves time only for waits that were not stopped.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/util/clock.hpp"
#include "core/util/stop_signal.hpp"

namespace j4::core {
namespace {

using namespace std::chrono_literals;

TEST(SystemClockWait, WaitAfterAStopReturnsAtOnce) {
  const SystemClock& clock = SystemClock::instance();
  StopSignal stop;
  stop.request_stop();
  // A wait that did not return at once would hang the test.
  EXPECT_TRUE(clock.wait_or_stop(stop, 600'000ms));
  EXPECT_TRUE(clock.wait_or_stop(stop, std::chrono::milliseconds::max()));
}

TEST(SystemClockWait, StopWakesAWaiter) {
  const SystemClock& clock = SystemClock::instance();
  StopSignal stop;
  bool result = false;
  // request_stop may run before or after the thread starts waiting; either way the wait returns
  // true. join makes result visible to the check.
  std::thread waiter([&] { result = clock.wait_or_stop(stop, 600'000ms); });
  stop.request_stop();
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(SystemClockWait, ElapsedWaitReportsNoStop) {
  const SystemClock& clock = SystemClock::instance();
  StopSignal stop;
  // Zero and negative durations return at once and report no stop.
  EXPECT_FALSE(clock.wait_or_stop(stop, 0ms));
  EXPECT_FALSE(clock.wait_or_stop(stop, -5ms));
  const auto before = clock.monotonic_ms();
  EXPECT_FALSE(clock.wait_or_stop(stop, 20ms));
  EXPECT_GE(clock.monotonic_ms() - before, 20);
  EXPECT_GT(clock.wall_ms(), 1'600'000'000'000);
}

TEST(ManualClockWait, WaitsMoveTimeUnlessStopped) {
  // ManualClock(1000) starts wall at 1000 and monotonic at 0, so a 30'000 ms wait gives 30'000 and
  // 31'000. The stopped wait returns before recording or moving anything.
  ManualClock clock(1000);
  StopSignal stop;
  EXPECT_FALSE(clock.wait_or_stop(stop, 30'000ms));
  EXPECT_EQ(clock.monotonic_ms(), 30'000);
  EXPECT_EQ(clock.wall_ms(), 31'000);
  stop.request_stop();
  EXPECT_TRUE(clock.wait_or_stop(stop, 5'000ms));
  EXPECT_EQ(clock.monotonic_ms(), 30'000);
  EXPECT_EQ(clock.waited_ms(), 30'000);
  EXPECT_EQ(clock.waits(), std::vector<std::int64_t>{30'000});
}

}  // namespace
}  // namespace j4::core
