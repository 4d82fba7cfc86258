#pragma once
// The window host both programs run in: an SDL2 window with an OpenGL 3
// context and Dear ImGui, driving one Application per window.
//
// The host redraws only when something asks for it: input, a window event, or
// a repaint requested by the application; between those it sleeps in the event
// wait, so an idle window uses no CPU.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/util/clock.hpp"
#include "core/util/error.hpp"

namespace j4::ui {

// A 64x64 RGBA image, row-major, 4 bytes per pixel, not premultiplied.
struct WindowIcon {
  static constexpr int kSize = 64;
  std::span<const std::uint8_t> rgba;
};

struct WindowSettings {
  std::string title;   // also the toolkit's application name
  std::string app_id;  // window class (WM_CLASS) / application id
  int width = 980, height = 700;
  int min_width = 720, min_height = 520;
  std::optional<WindowIcon> icon;
  // Where the toolkit keeps its UI memory across runs (ImGui's .ini); nothing
  // means it keeps none. Never the working directory.
  std::optional<std::filesystem::path> ui_memory_path;
  // Told, on the UI thread, each step of the way to the first frame as it
  // ends, in this order: "sdl_video", "font_bake_started" (the font atlas
  // bakes on a thread of its own from here on), "window", "gl_context",
  // "font_atlas", "imgui_context", "imgui_backends", "color_scheme_watcher",
  // "application", "first_frame_logic", "first_frame_draw",
  // "first_frame_shown". May be empty.
  std::function<void(std::string_view step)> on_startup_step;
};

// What an application can ask of the host during a frame.
class FrameContext {
 public:
  virtual ~FrameContext() = default;
  // Asks for another frame no later than `delay` from now.
  virtual void request_repaint_after(core::Millis delay) = 0;
  // Asks for another frame as soon as possible.
  virtual void request_repaint() = 0;
  // Ends the frame loop after this frame, as closing the window would.
  virtual void request_close() = 0;
  // Asks the window system to draw the user's attention to the window (its
  // taskbar entry is marked until the user turns to it).
  virtual void request_attention() = 0;
  // True when the dark theme is in effect: the desktop prefers dark (light
  // when its setting is unknown), or the process chose dark.
  virtual bool dark_theme() const = 0;
};

// The application interface of one window, called on the UI thread only.
class Application {
 public:
  virtual ~Application() = default;
  // Once per frame, before draw: move background results into UI state.
  virtual void logic(FrameContext& frame) = 0;
  // Once per frame, right after logic, inside an ImGui frame.
  virtual void draw(FrameContext& frame) = 0;
  // Called every auto_save_interval() and before on_exit.
  virtual void save() {}
  // Once, right after the first frame was handed to the screen and before
  // any input is handled: the place for start-up work that the first frame
  // does not need.
  virtual void after_first_frame(FrameContext& /*frame*/) {}
  // Once when the window is closing, before the application is destroyed.
  virtual void on_exit() {}
  virtual core::Millis auto_save_interval() const { return std::chrono::seconds(30); }
  // RGBA in 0..1; the default is the toolkit's (8, 8, 8, 180 out of 255).
  virtual std::array<float, 4> clear_color() const {
    return {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};
  }
};

// Builds the application once the window and its ImGui context exist.
using ApplicationFactory =
    std::function<core::Result<std::unique_ptr<Application>>(FrameContext& frame)>;

// Opens the window, builds the application and runs the frame loop until the
// window is closed (or SIGTERM/SIGINT arrives, or the application asks to
// close); then calls save and on_exit and destroys the application before the
// window. Fails with "window_unavailable" when SDL video, the window or its GL
// context cannot be created, or when SDL found no display and fell back to a
// video driver that shows nothing ("offscreen", "dummy"), since nobody could
// see or close that window (the factory is then not called); or with the
// factory's error unchanged. On failure no application is left running.
// The window class (X11 WM_CLASS, Wayland app id) is set through the
// SDL_VIDEO_X11_WMCLASS and SDL_VIDEO_WAYLAND_WMCLASS environment variables,
// so call this from the main thread before other threads read the environment.
core::Status run_window(const WindowSettings& settings, const ApplicationFactory& factory);

}  // namespace j4::ui
