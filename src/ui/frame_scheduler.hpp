#pragma once
// When the window host draws, saves and sleeps: a frame on input (and the few
// frames after it that ImGui needs to settle hover and layout), a frame when a
// requested repaint falls due, a save every auto-save interval, and nothing in
// between. Pure bookkeeping over a steady clock so that it can be tested.

#include <chrono>
#include <optional>

#include "core/util/clock.hpp"

namespace j4::ui {

class FrameScheduler {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // Frames drawn after the one that handles an input.
  static constexpr int kSettleFrames = 2;

  // The first frame is due at once; the first save one interval after `now`.
  FrameScheduler(TimePoint now, core::Millis auto_save_interval);

  // Events were handled: draw now and settle afterwards.
  void note_input();
  // Another frame no later than `delay` after `now` (the earliest request wins).
  void request_repaint_after(TimePoint now, core::Millis delay);
  // Another frame as soon as possible.
  void request_repaint(TimePoint now);

  bool frame_due(TimePoint now) const;
  // Called as a frame starts: uses up one pending frame and a deadline that has
  // passed; requests made while drawing set the next one.
  void begin_frame(TimePoint now);

  bool save_due(TimePoint now) const;
  void saved(TimePoint now);

  // How long the loop may wait for events before something falls due: zero when
  // a frame is due now. Rounded up to whole milliseconds so the loop does not
  // wake before the deadline and spin.
  core::Millis wait_time(TimePoint now) const;

 private:
  int pending_frames_ = 1;
  std::optional<TimePoint> repaint_at_;
  core::Millis save_interval_;
  TimePoint save_at_;
};

}  // namespace j4::ui
