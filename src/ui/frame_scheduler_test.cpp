/*
 * Each test starts at t0 with a 30 s auto-save interval and moves time forward by hand.
 */
#include "ui/frame_scheduler.hpp"

#include <gtest/gtest.h>

namespace j4::ui {
namespace {

using namespace std::chrono_literals;
using TimePoint = FrameScheduler::TimePoint;

class Scheduler : public ::testing::Test {
 protected:
  // Draws every frame that is due at `now`; returns how many.
  int draw_due(TimePoint now) {
    int frames = 0;
    // The cap of 100 makes a frame_due that never clears fail the test instead of hanging it.
    while (s.frame_due(now) && frames < 100) {
      s.begin_frame(now);
      ++frames;
    }
    return frames;
  }

  TimePoint t0{};
  FrameScheduler s{t0, 30s};
};

TEST_F(Scheduler, FirstFrameAtOnceThenSleepsUntilTheAutoSave) {
  EXPECT_EQ(draw_due(t0), 1);
  EXPECT_FALSE(s.frame_due(t0 + 10s));
  // After the first frame, only the save deadline at t0 + 30 s is left.
  EXPECT_EQ(s.wait_time(t0), 30s);
}

TEST_F(Scheduler, InputDrawsTheFrameAndTheSettleFramesOnly) {
  draw_due(t0);
  s.note_input();
  EXPECT_EQ(s.wait_time(t0), 0ms);
  EXPECT_EQ(draw_due(t0), 1 + FrameScheduler::kSettleFrames);
  EXPECT_GT(s.wait_time(t0), 0ms);
}

TEST_F(Scheduler, RequestedRepaintFallsDueAtItsDeadline) {
  draw_due(t0);
  s.request_repaint_after(t0, 500ms);
  // The deadline is t0 + 500 ms, and 500 − 100 leaves 400 ms.
  EXPECT_EQ(s.wait_time(t0 + 100ms), 400ms);
  EXPECT_FALSE(s.frame_due(t0 + 499ms));
  EXPECT_TRUE(s.frame_due(t0 + 500ms));
  EXPECT_EQ(draw_due(t0 + 500ms), 1);
  // Without a new request nothing more is due before the auto-save.
  EXPECT_EQ(s.wait_time(t0 + 500ms), 29500ms);
}

TEST_F(Scheduler, EarliestRequestWins) {
  draw_due(t0);
  s.request_repaint_after(t0, 500ms);
  s.request_repaint_after(t0, 200ms);
  s.request_repaint_after(t0, 900ms);
  EXPECT_EQ(s.wait_time(t0), 200ms);
  s.request_repaint(t0 + 10ms);
  EXPECT_TRUE(s.frame_due(t0 + 10ms));
}

TEST_F(Scheduler, ARequestMadeWhileDrawingIsKeptForTheNextFrame) {
  draw_due(t0);
  s.request_repaint_after(t0, 200ms);
  const TimePoint t1 = t0 + 200ms;
  s.begin_frame(t1);
  // begin_frame has already used up the deadline at t1, so this request sets a new one at t1 + 200
  // ms.
  s.request_repaint_after(t1, 200ms);  // the application asks again while drawing
  EXPECT_FALSE(s.frame_due(t1));
  EXPECT_EQ(s.wait_time(t1), 200ms);
}

TEST_F(Scheduler, WaitIsRoundedUpSoTheLoopDoesNotSpin) {
  draw_due(t0);
  s.request_repaint_after(t0, 1ms);
  // 900 µs remain, and the wait rounds up to 1 ms.
  EXPECT_EQ(s.wait_time(t0 + 100us), 1ms);
}

TEST_F(Scheduler, SavesEveryInterval) {
  EXPECT_FALSE(s.save_due(t0 + 29s));
  EXPECT_TRUE(s.save_due(t0 + 30s));
  // A late save moves the next one to 31 + 30 = 61 s, not to 60 s.
  s.saved(t0 + 31s);
  EXPECT_FALSE(s.save_due(t0 + 60s));
  EXPECT_TRUE(s.save_due(t0 + 61s));
}

}  // namespace
}  // namespace j4::ui
