/*
 * Tests the slack arithmetic and BacklogWatch's decisions per window, including that a window's
 * minimum starts over after it ends.
 */
#include "portable/render_backlog.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace j4::portable {
namespace {

TEST(BacklogWatch, SlackIsFiveMillisecondsOfWholeFrames) {
  EXPECT_EQ(render_backlog_slack(48'000, 2), 480U);
  // 44'100 / 200 is 220.5, cut to 220 before multiplying by one channel.
  EXPECT_EQ(render_backlog_slack(44'100, 1), 220U);
  EXPECT_EQ(render_backlog_slack(8'000, 8), 320U);
}

TEST(BacklogWatch, DropsOnlyWhatStayedQueuedForAWholeWindow) {
  struct Case {
    const char* what;
    std::vector<std::size_t> queued;  // what each pass of one window left
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {"the queue runs dry once in the window", {40, 30, 0, 50}, 0},
      {"never more than the slack", {10, 10, 10, 10}, 0},
      {"a backlog that never drains", {40, 30, 50, 30}, 20},
      {"a burst in the window's last pass", {10, 12, 10, 90}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window is as long as the case, so the last note closes it: for {40, 30, 50, 30} the
    // least is 30, and minus slack 10 that leaves 20.
    BacklogWatch watch(10, c.queued.size());
    for (std::size_t i = 0; i + 1 < c.queued.size(); ++i) {
      EXPECT_EQ(watch.note(c.queued[i]), 0U) << "pass " << i;
    }
    EXPECT_EQ(watch.note(c.queued.back()), c.dropped);
  }
}

TEST(BacklogWatch, EachWindowStartsAfresh) {
  BacklogWatch watch(10, 2);
  EXPECT_EQ(watch.note(0), 0U);
  EXPECT_EQ(watch.note(50), 0U);
  // The empty queue of the first window does not hide this one's backlog.
  EXPECT_EQ(watch.note(40), 0U);
  // Second window: the least of 40 and 60 is 40, and minus slack 10 that leaves 30.
  EXPECT_EQ(watch.note(60), 30U);
  EXPECT_EQ(watch.note(10), 0U);
  EXPECT_EQ(watch.note(10), 0U);
}

}  // namespace
}  // namespace j4::portable
