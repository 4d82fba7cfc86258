/*
 * Keeps three pieces of state: a count of pending frames, an optional repaint deadline and a save
 * deadline. Each query compares them with the caller's `now`.
 */
#include "ui/frame_scheduler.hpp"

#include <algorithm>

namespace j4::ui {

// The interval is clamped to at least 1 ms, so saved(now) always moves the next save past `now`.
FrameScheduler::FrameScheduler(TimePoint now, core::Millis auto_save_interval)
    : save_interval_(std::max(auto_save_interval, core::Millis(1))),
      save_at_(now + save_interval_) {}

// The count is assigned, not added to, so several inputs before the next frame still give 1 + 2 =
// 3 frames.
void FrameScheduler::note_input() { pending_frames_ = 1 + kSettleFrames; }

void FrameScheduler::request_repaint_after(TimePoint now, core::Millis delay) {
  // A negative delay is treated as now; a new deadline replaces the stored one only if it is
  // earlier.
  const TimePoint at = now + std::max(delay, core::Millis(0));
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void FrameScheduler::request_repaint(TimePoint now) { request_repaint_after(now, core::Millis(0)); }

bool FrameScheduler::frame_due(TimePoint now) const {
  return pending_frames_ > 0 || (repaint_at_ && *repaint_at_ <= now);
}

void FrameScheduler::begin_frame(TimePoint now) {
  if (pending_frames_ > 0) --pending_frames_;
  // Only a deadline that has passed is cleared; a request made after this call, while drawing,
  // stays for the next frame.
  if (repaint_at_ && *repaint_at_ <= now) repaint_at_.reset();
}

bool FrameScheduler::save_due(TimePoint now) const { return save_at_ <= now; }

void FrameScheduler::saved(TimePoint now) { save_at_ = now + save_interval_; }

core::Millis FrameScheduler::wait_time(TimePoint now) const {
  if (frame_due(now)) return core::Millis(0);
  TimePoint wake = save_at_;
  if (repaint_at_) wake = std::min(wake, *repaint_at_);
  if (wake <= now) return core::Millis(0);
  // Rounds up: with 100 µs left, the wait is 1 ms rather than 0.
  return std::chrono::ceil<core::Millis>(wake - now);
}

}  // namespace j4::ui
