#include "app/startup_trace.hpp"

#include <gtest/gtest.h>

#include "app/log/log_recorder_test_support.hpp"
#include "app/log/log_routing.hpp"

namespace j4::app {
namespace {

using namespace std::chrono_literals;
using Clock = StartupTrace::Clock;

// A clock that moves only when the test says so.
struct SteppedClock {
  Clock::time_point now{};
  std::function<Clock::time_point()> reader() {
    return [this] { return now; };
  }
};

TEST(StartupTrace, TimesEachStepFromTheOneBefore) {
  SteppedClock clock;
  StartupTrace trace(clock.reader());
  clock.now += 1200us;
  trace.step("instance_lock");
  clock.now += 40ms;
  trace.step("window");
  trace.step("application");
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               "startup instance_lock 1.2 ms (at 1.2 ms)",
                               "startup window 40.0 ms (at 41.2 ms)",
                               "startup application 0.0 ms (at 41.2 ms)",
                           }));
}

TEST(StartupTrace, WritesDebugLinesOnceThatStayOutOfTheLogFile) {
  testing::RecordingLogger logger;
  SteppedClock clock;
  StartupTrace trace(clock.reader());
  clock.now += 3ms;
  trace.step("store_open");
  clock.now += 2ms;
  trace.step("first_frame_shown");
  trace.log_once();
  trace.step("later");
  trace.log_once();

  const auto records = logger.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].message, "startup store_open 3.0 ms (at 3.0 ms)");
  EXPECT_EQ(records[1].message, "startup first_frame_shown 2.0 ms (at 5.0 ms)");
  EXPECT_EQ(records[2].message, "startup total 5.0 ms");
  for (const auto& record : records) {
    EXPECT_EQ(record.level, log::Level::Debug);
    EXPECT_EQ(record.target, kStartupLogTarget);
    // The support log keeps milestones and own failures only.
    EXPECT_FALSE(file_payload(record.level, record.target, record.message)) << record.message;
  }
}

}  // namespace
}  // namespace j4::app
