/*
 * Tests SystemRelayClock and ManualRelayClock through wait_or_stop, now_ms and wall_ms. A wait
 * returns true when the StopSignal was requested, before or during the wait, and false when its
 * time ran out. The system clock is checked with real threads and real time. The manual clock's
 * waits move its time forward instead of sleeping.
 */
#include "relay/relay_clock.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace j4::relay {
namespace {

using namespace std::chrono_literals;

TEST(SystemRelayClockTest, WaitAfterAStopReturnsAtOnce) {
  SystemRelayClock clock;
  core::StopSignal stop;
  request_stop(stop);
  // A wait that did not return at once would hang the test.
  EXPECT_TRUE(clock.wait_or_stop(stop, 600'000ms));
  // The largest possible duration is taken too, and still returns true at once when the stop is
  // already set.
  EXPECT_TRUE(clock.wait_or_stop(stop, std::chrono::milliseconds::max()));
}

TEST(SystemRelayClockTest, StopWakesAWaiter) {
  SystemRelayClock clock;
  core::StopSignal stop;
  bool result = false;
  // The waiter may reach its wait before or after the stop below; the test expects true either
  // way.
  std::thread waiter([&] { result = clock.wait_or_stop(stop, 600'000ms); });
  request_stop(stop);
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(SystemRelayClockTest, ElapsedWaitReportsNoStop) {
  SystemRelayClock clock;
  core::StopSignal stop;
  // Zero and negative durations report no stop and return without waiting.
  EXPECT_FALSE(clock.wait_or_stop(stop, 0ms));
  EXPECT_FALSE(clock.wait_or_stop(stop, -5ms));
  const auto before = clock.now_ms();
  EXPECT_FALSE(clock.wait_or_stop(stop, 20ms));
  // At least 20 ms of now_ms time passes across a 20 ms wait, so the wait did not return early.
  EXPECT_GE(clock.now_ms() - before, 20u);
}

TEST(SystemRelayClockTest, ClocksMove) {
  SystemRelayClock clock;
  EXPECT_LT(clock.now_ms(), 60'000u);  // counts from when it was made
  EXPECT_GT(clock.wall_ms(), 1'600'000'000'000);
}

TEST(ManualRelayClockTest, WaitsMoveTimeUnlessStopped) {
  // now_ms starts at 0 and wall_ms at the given 1000; after the 30 000 ms wait, wall_ms is 30 000
  // + 1000 = 31 000.
  ManualRelayClock clock(1000);
  core::StopSignal stop;
  EXPECT_FALSE(clock.wait_or_stop(stop, 30'000ms));
  EXPECT_EQ(clock.now_ms(), 30'000u);
  EXPECT_EQ(clock.wall_ms(), 31'000);
  request_stop(stop);
  // A stopped wait moves no time: now_ms stays at 30 000, and waited_ms counts only the wait that
  // ran out.
  EXPECT_TRUE(clock.wait_or_stop(stop, 5'000ms));
  EXPECT_EQ(clock.now_ms(), 30'000u);
  EXPECT_EQ(clock.waited_ms(), 30'000u);
}

}  // namespace
}  // namespace j4::relay
