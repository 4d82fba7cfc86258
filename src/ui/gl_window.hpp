#pragma once
// The platform half of the window host: an SDL2 window with an OpenGL 3
// context and an ImGui context driven by ImGui's SDL2 and OpenGL3 backends.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/util/error.hpp"
#include "ui/fonts.hpp"
#include "ui/window_host.hpp"

struct SDL_Window;
union SDL_Event;

namespace j4::ui {

class GlWindow {
 public:
  // Initialises SDL video, opens the window and its GL context, and sets up
  // ImGui with the theme's fonts (baked on a thread of their own once SDL video
  // is up, while the window and the context are made). Fails with
  // "window_unavailable" when SDL video, the window or the context cannot be created or SDL's video
  // driver shows nothing ("offscreen", "dummy"), and with "font_atlas_failed" when the fonts cannot
  // be baked; nothing is left open.
  static core::Result<std::unique_ptr<GlWindow>> open(const WindowSettings& settings);
  // Shuts ImGui, the context, the window and SDL down, in that order.
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  // Hands an event to ImGui; true when it asks the window to close.
  bool handle_event(const SDL_Event& event);
  void begin_frame();
  // Renders the frame over the clear colour and presents it, unless it draws
  // exactly what the window already shows (and nothing exposed the window).
  void end_frame(const std::array<float, 4>& clear_color);
  // Marks the window as wanting the user's attention until it is focused.
  void request_attention();

 private:
  GlWindow() = default;

  bool sdl_ready_ = false;
  SDL_Window* window_ = nullptr;
  void* gl_context_ = nullptr;
  bool imgui_ready_ = false;
  bool platform_backend_ = false;
  bool renderer_backend_ = false;
  // Writes the UI memory to ui_memory_path_, if any; a failure is logged.
  void save_ui_memory_now();

  std::optional<std::filesystem::path> ui_memory_path_;
  bool frame_begun_ = false;
  FontAtlasPtr font_atlas_;  // shared by the ImGui context, so outlives it
  bool font_pixels_released_ = false;
  // The single-channel font texture that replaced the backend's RGBA one; 0
  // while the backend's is used.
  unsigned int font_texture_ = 0;
  // What the window shows now; nothing once it must be drawn again in full.
  std::optional<std::uint64_t> shown_;
};

}  // namespace j4::ui
