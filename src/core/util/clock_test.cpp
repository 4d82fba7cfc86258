/*
 * Checks the manual clock's arithmetic and saturation, the system clock's readings, and
 * steady_deadline_after's limits at both ends of the range.
 */
#include "core/util/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/util/stop_signal.hpp"

namespace j4::core {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock clock(1'700'000'000'000, 500);
  EXPECT_EQ(clock.wall_ms(), 1'700'000'000'000);
  EXPECT_EQ(clock.monotonic_ms(), 500);
  clock.advance_ms(250);
  EXPECT_EQ(clock.wall_ms(), 1'700'000'000'250);
  EXPECT_EQ(clock.monotonic_ms(), 750);
  clock.set_wall_ms(42);  // a wall-clock jump leaves the monotonic count alone
  EXPECT_EQ(clock.wall_ms(), 42);
  EXPECT_EQ(clock.monotonic_ms(), 750);
}

// Trace: wall -5 + kTop still fits, as kTop - 5, while monotonic 500 + kTop saturates. The next 10
// ms then saturates wall too, and -1 is ignored.
TEST(ManualClock, StopsAtTheTopOfItsRangeAndNeverGoesBack) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  ManualClock clock(-5, 500);
  clock.advance_ms(kTop);
  EXPECT_EQ(clock.wall_ms(), kTop - 5);
  EXPECT_EQ(clock.monotonic_ms(), kTop);
  clock.advance_ms(10);
  EXPECT_EQ(clock.wall_ms(), kTop);
  EXPECT_EQ(clock.monotonic_ms(), kTop);
  clock.advance_ms(-1);
  EXPECT_EQ(clock.monotonic_ms(), kTop);

  // Waits move it the same way, and their sum stops at the top too.
  const StopSignal never;
  // The first wait takes monotonic from -20 to kTop - 20 and waited to kTop. The second saturates
  // both, yet each wait is still recorded at its full kTop.
  ManualClock waited(0, -20);
  EXPECT_FALSE(waited.wait_or_stop(never, Millis(kTop)));
  EXPECT_FALSE(waited.wait_or_stop(never, Millis(kTop)));
  EXPECT_EQ(waited.monotonic_ms(), kTop);
  EXPECT_EQ(waited.waited_ms(), kTop);
  EXPECT_EQ(waited.waits(), (std::vector<std::int64_t>{kTop, kTop}));

  ManualClock back(100, 100);
  back.advance_ms(-50);
  EXPECT_EQ(back.wall_ms(), 100);
  EXPECT_EQ(back.monotonic_ms(), 100);
}

TEST(SystemClock, ReadsTheSystemWallClock) {
  using namespace std::chrono;
  // Reading the system clock just before and just after brackets the shorthand's value, which must
  // fall between the two readings.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto wall = now_unix_ms();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, wall);
  EXPECT_LE(wall, after);
  EXPECT_EQ(&SystemClock::instance(), &SystemClock::instance());
}

TEST(SystemClock, MonotonicNeverGoesBack) {
  std::int64_t last = monotonic_ms();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = SystemClock::instance().monotonic_ms();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(SteadyDeadline, AddsTheTimeout) {
  const auto before = std::chrono::steady_clock::now();
  const auto deadline = steady_deadline_after(250ms);
  const auto after = std::chrono::steady_clock::now();
  // steady_deadline_after reads now after before and before after, and ceil adds at least the
  // time-out, so the deadline lies between the two bounds.
  EXPECT_GE(deadline, before + 250ms);
  EXPECT_LE(deadline, after + 250ms);
}

TEST(SteadyDeadline, SaturatesInsteadOfOverflowing) {
  using std::chrono::steady_clock;
  // Each of these time-outs exceeds the room left before time_point::max. The floating-point
  // comparison catches that, so all three saturate.
  EXPECT_EQ(steady_deadline_after(std::chrono::hours::max()), steady_clock::time_point::max());
  EXPECT_EQ(steady_deadline_after(std::chrono::milliseconds::max()),
            steady_clock::time_point::max());
  EXPECT_EQ(steady_deadline_after(steady_clock::duration::max()), steady_clock::time_point::max());
  const auto before = steady_clock::now();
  // hours::min is the most negative time-out; it takes the non-positive branch and yields the
  // current time.
  const auto past = steady_deadline_after(std::chrono::hours::min());
  const auto negative = steady_deadline_after(-5s);
  const auto after = steady_clock::now();
  EXPECT_GE(past, before) << "a negative time-out gives now, not a wrapped value";
  EXPECT_LE(past, after);
  EXPECT_GE(negative, before);
  EXPECT_LE(negative, after);
}

}  // namespace
}  // namespace j4::core
