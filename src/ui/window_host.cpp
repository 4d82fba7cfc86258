/*
 * Runs one window's frame loop. It opens the GL window, starts a colour-scheme watcher that wakes
 * the loop through a registered SDL event, and builds the application through the factory with a
 * HostFrameContext. Each pass sleeps in SDL for as long as the FrameScheduler allows, saves when a
 * save is due, and draws only when a frame is due. HostFrameContext passes repaint requests to the
 * scheduler and records close requests, which the loop reads after each frame.
 */
#include "ui/window_host.hpp"

#include <SDL.h>

#include <algorithm>

#include "ui/color_scheme.hpp"
#include "ui/frame_scheduler.hpp"
#include "ui/gl_window.hpp"
#include "ui/theme_mode.hpp"

namespace j4::ui {
namespace {

using Clock = FrameScheduler::Clock;

class HostFrameContext final : public FrameContext {
 public:
  HostFrameContext(FrameScheduler& scheduler, GlWindow& window)
      : scheduler_(scheduler), window_(window) {}

  void request_repaint_after(core::Millis delay) override {
    scheduler_.request_repaint_after(Clock::now(), delay);
  }
  void request_repaint() override { scheduler_.request_repaint(Clock::now()); }
  void request_close() override { close_requested_ = true; }
  void request_attention() override { window_.request_attention(); }
  bool dark_theme() const override { return current_theme() == Theme::Dark; }

  bool close_requested() const { return close_requested_; }

 private:
  FrameScheduler& scheduler_;
  GlWindow& window_;
  // Set only by request_close; run_window checks it after the factory and after each frame.
  bool close_requested_ = false;
};

// Waits for the first event for at most `wait` (not at all for zero), then
// takes every queued event. Returns true when the window should close.
bool pump_events(GlWindow& window, FrameScheduler& scheduler, core::Millis wait) {
  SDL_Event event;
  bool close = false;
  bool any = false;
  if (wait.count() > 0) {
    // SDL takes the timeout as an int, so long waits are capped at SDL_MAX_SINT32 milliseconds.
    const auto ms = static_cast<int>(std::min<long long>(wait.count(), SDL_MAX_SINT32));
    if (SDL_WaitEventTimeout(&event, ms) == 1) {
      close = window.handle_event(event) || close;
      any = true;
    }
  }
  while (SDL_PollEvent(&event) == 1) {
    close = window.handle_event(event) || close;
    any = true;
  }
  // Any event counts, including the watcher's wake event.
  if (any) scheduler.note_input();
  return close;
}

}  // namespace

core::Status run_window(const WindowSettings& settings, const ApplicationFactory& factory) {
  const auto step = [&](std::string_view name) {
    if (settings.on_startup_step) settings.on_startup_step(name);
  };
  auto window = GlWindow::open(settings);
  if (!window) return std::unexpected(window.error());

  // Colour-scheme changes arrive on the watcher's thread; an event wakes the loop.
  const Uint32 wake_event = SDL_RegisterEvents(1);
  ColorSchemeWatcher watcher([wake_event] {
    // SDL_RegisterEvents gives (Uint32)-1 when no event numbers remain; a theme change then wakes
    // nothing.
    if (wake_event == static_cast<Uint32>(-1)) return;
    SDL_Event event{};
    event.type = wake_event;
    SDL_PushEvent(&event);
  });
  step("color_scheme_watcher");

  // The auto-save interval is known only once the application exists.
  FrameScheduler scheduler(Clock::now(), std::chrono::seconds(30));
  // frame holds a reference to scheduler, so assigning scheduler a new value below keeps frame
  // pointing at the live scheduler.
  HostFrameContext frame(scheduler, **window);
  auto made = factory(frame);
  if (!made) return std::unexpected(made.error());
  std::unique_ptr<Application> app = std::move(*made);
  if (!app) return core::fail("the application factory returned no application");
  scheduler = FrameScheduler(Clock::now(), app->auto_save_interval());
  step("application");

  // The factory may already have asked to close; the loop is then skipped, but save and on_exit
  // still run.
  bool close = frame.close_requested();
  bool first_frame = true;
  while (!close) {
    close = pump_events(**window, scheduler, scheduler.wait_time(Clock::now()));
    if (close) break;
    const auto now = Clock::now();
    if (scheduler.save_due(now)) {
      app->save();
      scheduler.saved(now);
    }
    // Without a due frame, control goes back to waiting in pump_events.
    if (!scheduler.frame_due(now)) continue;
    scheduler.begin_frame(now);
    (*window)->begin_frame();
    app->logic(frame);
    if (first_frame) step("first_frame_logic");
    app->draw(frame);
    if (first_frame) step("first_frame_draw");
    (*window)->end_frame(app->clear_color());
    if (first_frame) {
      first_frame = false;
      step("first_frame_shown");
      app->after_first_frame(frame);
    }
    close = frame.close_requested();
  }

  app->save();
  app->on_exit();
  // The application is destroyed here, before the window, which is destroyed when run_window
  // returns.
  app.reset();
  return {};
}

}  // namespace j4::ui
