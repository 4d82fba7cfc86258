#include "ui/gl_window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "core/log/log.hpp"
#include "core/util/thread.hpp"
#include "ui/draw_fingerprint.hpp"
#include "ui/fonts.hpp"
#include "ui/ui_memory.hpp"

namespace j4::ui {
namespace {

constexpr const char* kWindowLogTarget = "j4_ui";
// OpenGL 3.0 with GLSL 1.30: the oldest pair ImGui's OpenGL3 backend takes,
// available on every Mesa driver.
constexpr int kGlMajor = 3;
constexpr int kGlMinor = 0;
constexpr const char* kGlslVersion = "#version 130";

// Texture swizzles (OpenGL 3.3), with which a single-channel texture can be
// sampled as (1, 1, 1, coverage).
bool context_has_texture_swizzle() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 3 || (major == 3 && minor >= 3);
}

// The font atlas as one byte a texel, sampled as (1, 1, 1, coverage): what
// the backend's RGBA upload of white texels holds, in a quarter of the
// driver's memory (a software driver keeps it in the process). Needs texture
// swizzles; 0 when the context refuses the texture.
unsigned int upload_single_channel_font_texture() {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  if (pixels == nullptr) return 0;

  // Earlier errors would be taken for this upload's; a lost context can
  // report its loss on every call, so the flags are read a bounded number of
  // times.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint last_texture = 0, last_alignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_alignment);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, last_alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

// The backend's first frame converts the atlas to RGBA and uploads that:
// four times the single-channel texture's bytes to write, upload and drop
// again. While a stand-in exists the atlas offers it
// a single white texel instead; the atlas's own pixels and size come back
// when the stand-in ends.
class BackendFontStandIn {
 public:
  explicit BackendFontStandIn(ImFontAtlas& atlas)
      : atlas_(atlas), width_(atlas.TexWidth), height_(atlas.TexHeight) {
    IM_FREE(atlas_.TexPixelsRGBA32);
    atlas_.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    *atlas_.TexPixelsRGBA32 = 0xFFFFFFFFu;
    atlas_.TexWidth = 1;
    atlas_.TexHeight = 1;
  }
  ~BackendFontStandIn() {
    IM_FREE(atlas_.TexPixelsRGBA32);
    atlas_.TexPixelsRGBA32 = nullptr;
    atlas_.TexWidth = width_;
    atlas_.TexHeight = height_;
  }
  BackendFontStandIn(const BackendFontStandIn&) = delete;
  BackendFontStandIn& operator=(const BackendFontStandIn&) = delete;

 private:
  ImFontAtlas& atlas_;
  int width_;
  int height_;
};

std::unexpected<core::Error> unavailable(const char* what) {
  log::warn(kWindowLogTarget, "{}: {}", what, SDL_GetError());
  return core::fail_code("window_unavailable");
}

// SDL's video drivers that put nothing on any screen. Without a display SDL
// falls back to "offscreen"; a window there would run where nobody can see
// or close it, so neither is ever what the user of these programs asked for.
bool shows_nothing(std::string_view video_driver) {
  return video_driver == "offscreen" || video_driver == "dummy";
}

// SDL 2.26 takes the window class only from the environment.
void set_window_class(const std::string& app_id) {
  if (app_id.empty()) return;
  ::setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 1);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 1);
}

void set_icon(SDL_Window* window, const WindowIcon& icon) {
  constexpr int kSize = WindowIcon::kSize;
  if (icon.rgba.size() != static_cast<std::size_t>(kSize * kSize * 4)) {
    log::warn(kWindowLogTarget, "window icon ignored: {} bytes instead of {}", icon.rgba.size(),
              kSize * kSize * 4);
    return;
  }
  // SDL only reads the pixels while setting the icon.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), kSize, kSize,
                                         32, kSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    log::warn(kWindowLogTarget, "window icon ignored: {}", SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// Bakes the theme's font atlas on a thread of its own while the window and
// the GL context come up on the UI thread; take() waits for it. Without a
// thread it bakes in take(). Joined on every path, before any ImGui context
// exists.
class FontAtlasBuild {
 public:
  FontAtlasBuild() {
    auto thread =
        core::start_thread("j4-fonts", [result = result_] { *result = build_theme_font_atlas(); });
    if (thread) thread_ = std::move(*thread);
  }
  ~FontAtlasBuild() { thread_.join(); }
  FontAtlasBuild(const FontAtlasBuild&) = delete;
  FontAtlasBuild& operator=(const FontAtlasBuild&) = delete;

  core::Result<FontAtlasPtr> take() {
    thread_.join();
    if (!result_->has_value()) return build_theme_font_atlas();
    return std::move(**result_);
  }

 private:
  std::shared_ptr<std::optional<core::Result<FontAtlasPtr>>> result_ =
      std::make_shared<std::optional<core::Result<FontAtlasPtr>>>();
  core::Thread thread_;
};

}  // namespace

core::Result<std::unique_ptr<GlWindow>> GlWindow::open(const WindowSettings& settings) {
  const auto step = [&](std::string_view name) {
    if (settings.on_startup_step) settings.on_startup_step(name);
  };
  std::unique_ptr<GlWindow> self(new GlWindow());
  SDL_SetHint(SDL_HINT_APP_NAME, settings.title.c_str());
  set_window_class(settings.app_id);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return unavailable("SDL video");
  self->sdl_ready_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || shows_nothing(driver)) {
    log::warn(kWindowLogTarget, "no display: SDL video driver {}",
              driver != nullptr ? driver : "none");
    return core::fail_code("window_unavailable");
  }
  step("sdl_video");
  // Only now: while SDL connects to the display and maps its X11 libraries,
  // the bake's faults on fresh memory slowed SDL by more than the bake takes
  // on its own.
  FontAtlasBuild fonts;
  step("font_bake_started");

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  self->window_ = SDL_CreateWindow(
      settings.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, settings.width,
      settings.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (self->window_ == nullptr) return unavailable("window");
  SDL_SetWindowMinimumSize(self->window_, settings.min_width, settings.min_height);
  if (settings.icon) set_icon(self->window_, *settings.icon);
  step("window");

  self->gl_context_ = SDL_GL_CreateContext(self->window_);
  if (self->gl_context_ == nullptr) return unavailable("OpenGL context");
  SDL_GL_MakeCurrent(self->window_, self->gl_context_);
  SDL_GL_SetSwapInterval(1);
  step("gl_context");

  auto atlas = fonts.take();
  if (!atlas) return std::unexpected(atlas.error());
  self->font_atlas_ = std::move(*atlas);
  step("font_atlas");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext(self->font_atlas_.get());
  self->imgui_ready_ = true;
  ImGuiIO& io = ImGui::GetIO();
  // ImGui reads and writes no file of its own (ui_memory.hpp).
  io.IniFilename = nullptr;
  if (settings.ui_memory_path) {
    self->ui_memory_path_ = *settings.ui_memory_path;
    load_ui_memory(*self->ui_memory_path_);
  }
  io.LogFilename = nullptr;
  // The loop draws only on input and requested repaints, so a blinking caret
  // would blink irregularly; keep it steady.
  io.ConfigInputTextCursorBlink = false;
  use_theme_fonts(io);
  step("imgui_context");

  self->platform_backend_ = ImGui_ImplSDL2_InitForOpenGL(self->window_, self->gl_context_);
  if (!self->platform_backend_) return unavailable("ImGui SDL2 backend");
  self->renderer_backend_ = ImGui_ImplOpenGL3_Init(kGlslVersion);
  if (!self->renderer_backend_) return unavailable("ImGui OpenGL3 backend");
  step("imgui_backends");
  return self;
}

GlWindow::~GlWindow() {
  // As ImGui itself would at its shutdown, once it has run a frame.
  if (frame_begun_) save_ui_memory_now();
  if (font_texture_ != 0) {
    GLuint texture = font_texture_;
    glDeleteTextures(1, &texture);
  }
  if (renderer_backend_) ImGui_ImplOpenGL3_Shutdown();
  if (platform_backend_) ImGui_ImplSDL2_Shutdown();
  if (imgui_ready_) ImGui::DestroyContext();
  if (gl_context_ != nullptr) SDL_GL_DeleteContext(gl_context_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (sdl_ready_) SDL_Quit();
}

void GlWindow::request_attention() { SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED); }

bool GlWindow::handle_event(const SDL_Event& event) {
  ImGui_ImplSDL2_ProcessEvent(&event);
  // The window system may have lost what was shown: draw the next frame in full.
  if (event.type == SDL_WINDOWEVENT) shown_.reset();
  if (event.type == SDL_QUIT) return true;
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == SDL_GetWindowID(window_);
}

void GlWindow::begin_frame() {
  if (font_pixels_released_) {
    ImGui_ImplOpenGL3_NewFrame();
  } else {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const bool single_channel = context_has_texture_swizzle();
    {
      std::optional<BackendFontStandIn> stand_in;
      if (single_channel) stand_in.emplace(atlas);
      ImGui_ImplOpenGL3_NewFrame();
    }
    if (single_channel) {
      // The backend's texture is the stand-in's; the atlas is drawn from a
      // single-channel one, or, where the context refuses that, from the
      // backend's RGBA texture after all.
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      if (const unsigned int texture = upload_single_channel_font_texture(); texture != 0) {
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
        font_texture_ = texture;
      } else {
        ImGui_ImplOpenGL3_CreateFontsTexture();
      }
    }
    // The driver holds its own copy from here on.
    atlas.ClearTexData();
    font_pixels_released_ = true;
  }
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  frame_begun_ = true;
  // ImGui asks a while after the last change, not at every one.
  if (ImGui::GetIO().WantSaveIniSettings) save_ui_memory_now();
}

void GlWindow::save_ui_memory_now() {
  if (!ui_memory_path_) {
    ImGui::GetIO().WantSaveIniSettings = false;
    return;
  }
  if (auto saved = save_ui_memory(*ui_memory_path_); !saved) {
    log::warn(kWindowLogTarget, "window layout not saved to {}: {}", ui_memory_path_->string(),
              saved.error().display());
  }
}

void GlWindow::end_frame(const std::array<float, 4>& clear_color) {
  ImGui::Render();
  const std::uint64_t picture = draw_fingerprint(*ImGui::GetDrawData(), clear_color);
  if (shown_ == picture) return;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(window_);
  shown_ = picture;
}

}  // namespace j4::ui
