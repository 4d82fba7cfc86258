// Opens real windows (under Xvfb in CI); the tests that need a display skip
// without one.

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/smoke/x11_probe.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"
#include "ui/window_host.hpp"

namespace j4::ui {
namespace {

using Clock = std::chrono::steady_clock;

// Mesa unloads its DRI driver when the display closes, before LeakSanitizer
// runs at exit; what the driver still held then looks leaked. Keeping the
// loaded driver mapped (RTLD_NODELETE) keeps its globals, and with them those
// allocations, reachable.
void keep_gl_driver_loaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

struct Record {
  int logic = 0;
  int draw = 0;
  int saves = 0;
  int exits = 0;
  bool destroyed = false;
  bool saved_before_exit = false;
  bool fonts_loaded = false;
  // The logic steps run when after_first_frame was called, once per call.
  std::vector<int> after_first_frame_at_logic;
  std::vector<std::string> startup_steps;
  std::optional<smoke::X11WindowFacts> x11;
};

// A tiny application that counts its calls; `on_frame` decides what each
// frame asks of the host.
class CountingApp final : public Application {
 public:
  CountingApp(Record& record, std::function<void(FrameContext&, Record&)> on_frame)
      : record_(record), on_frame_(std::move(on_frame)) {}
  ~CountingApp() override { record_.destroyed = true; }

  void logic(FrameContext&) override { ++record_.logic; }
  void draw(FrameContext& frame) override {
    if (++record_.draw == 1) keep_gl_driver_loaded();
    record_.fonts_loaded = loaded_theme_font(TextStyle::Body) != nullptr;
    apply_theme();
    central_panel("main", 0, {}, [] { screen_header("Smoke", "a window"); });
    on_frame_(frame, record_);
  }
  void after_first_frame(FrameContext&) override {
    record_.after_first_frame_at_logic.push_back(record_.logic);
  }
  void save() override { ++record_.saves; }
  void on_exit() override {
    record_.saved_before_exit = record_.saves > 0;
    ++record_.exits;
  }

 private:
  Record& record_;
  std::function<void(FrameContext&, Record&)> on_frame_;
};

ApplicationFactory counting(Record& record, std::function<void(FrameContext&, Record&)> on_frame) {
  return [&record, on_frame](FrameContext&) -> core::Result<std::unique_ptr<Application>> {
    return std::make_unique<CountingApp>(record, on_frame);
  };
}

WindowSettings smoke_settings() {
  WindowSettings settings;
  settings.title = "J4 smoke";
  settings.app_id = "j4-smoke-test";
  settings.width = 640;
  settings.height = 500;
  settings.min_width = 480;
  settings.min_height = 400;
  settings.icon = console_icon();
  return settings;
}

// Ends a stuck loop so that a broken host fails the test instead of hanging it.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          const auto end = Clock::now() + std::chrono::seconds(60);
          while (!stop_ && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (!stop_) {
            fired_ = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
          }
        }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

class WithDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
      GTEST_SKIP() << "no display (scripts/test-session starts Xvfb)";
  }
};

// Sets an environment variable (or removes it) for the scope of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the font texture a frame samples holds, as the context reports it.
struct FontTextureFacts {
  GLint internal_format = 0;
  std::array<GLint, 4> swizzle{};
  GLint width = 0;
  GLint height = 0;
  int atlas_width = 0;
  int atlas_height = 0;
  bool context_has_swizzles = false;
};

FontTextureFacts font_texture_facts() {
  FontTextureFacts facts;
  const auto texture =
      static_cast<GLuint>(reinterpret_cast<std::intptr_t>(ImGui::GetIO().Fonts->TexID));
  GLint last = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &facts.internal_format);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &facts.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &facts.height);
  facts.atlas_width = ImGui::GetIO().Fonts->TexWidth;
  facts.atlas_height = ImGui::GetIO().Fonts->TexHeight;
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  facts.context_has_swizzles = major > 3 || (major == 3 && minor >= 3);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, facts.swizzle.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
  return facts;
}

// The drivers that show nothing ("offscreen", "dummy") count as no display: a
// window there would run where nobody can see or close it.
TEST(RunWindow, WithoutADisplayTheWindowIsUnavailable) {
  const char* found = std::getenv("DISPLAY");
  const std::optional<std::string> real_display =
      found != nullptr ? std::optional<std::string>(found) : std::nullopt;
  const struct {
    bool keep_display;
    const char* driver;
  } cases[] = {
      {false, "x11"},
      {false, "offscreen"},
      {false, "dummy"},
      {true, "offscreen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + (c.keep_display ? " with the display" : ""));
    const char* display = c.keep_display && real_display ? real_display->c_str() : nullptr;
    ScopedEnv display_env("DISPLAY", display), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", c.driver);
    bool factory_called = false;
    const auto result = run_window(smoke_settings(), [&](FrameContext&) {
      factory_called = true;
      return core::Result<std::unique_ptr<Application>>(core::fail("unreachable"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code_text(), "window_unavailable");
    EXPECT_FALSE(factory_called);
  }
}

// A fresh directory that is removed again at the end of the test.
class ScratchDir {
 public:
  ScratchDir()
      : path_(std::filesystem::temp_directory_path() / ("j4-smoke-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST_F(WithDisplay, RunsFramesUntilTheAppClosesThenSavesAndExits) {
  ScratchDir dir;
  WindowSettings settings = smoke_settings();
  settings.ui_memory_path = dir.path() / "ui-memory.ini";
  Record record;
  settings.on_startup_step = [&record](std::string_view step) {
    record.startup_steps.emplace_back(step);
  };
  Watchdog watchdog;
  const auto result = run_window(settings, counting(record, [](FrameContext& frame, Record& r) {
                                   if (r.draw == 3)
                                     r.x11 = smoke::probe_x11_window("j4-smoke-test");
                                   if (r.draw >= 5) {
                                     frame.request_close();
                                   } else {
                                     frame.request_repaint();
                                   }
                                 }));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(watchdog.fired());
  EXPECT_EQ(record.draw, 5);
  EXPECT_EQ(record.logic, record.draw);
  EXPECT_TRUE(record.fonts_loaded);
  // Once, after the first frame and before the second.
  EXPECT_EQ(record.after_first_frame_at_logic, std::vector<int>{1});
  EXPECT_EQ(record.startup_steps,
            (std::vector<std::string>{"sdl_video", "font_bake_started", "window", "gl_context",
                                      "font_atlas", "imgui_context", "imgui_backends",
                                      "color_scheme_watcher", "application", "first_frame_logic",
                                      "first_frame_draw", "first_frame_shown"}));
  EXPECT_EQ(record.exits, 1);
  EXPECT_TRUE(record.saved_before_exit);
  EXPECT_TRUE(record.destroyed);
  // The application id is the window class; icon and minimum size are set.
  ASSERT_TRUE(record.x11);
  EXPECT_TRUE(record.x11->icon_64);
  EXPECT_EQ(record.x11->min_width, 480);
  EXPECT_EQ(record.x11->min_height, 400);
  // The toolkit's UI memory went where the settings said.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ui-memory.ini"));
}

// The font atlas is sampled from one byte a texel as white with the glyphs'
// coverage for alpha, not from the backend's four bytes a texel (Mesa's
// software driver gives every context OpenGL 3.3 or later).
// The font texture the second frame draws with.
std::optional<FontTextureFacts> drawn_font_texture() {
  Record record;
  std::optional<FontTextureFacts> facts;
  Watchdog watchdog;
  const auto result =
      run_window(smoke_settings(), counting(record, [&facts](FrameContext& frame, Record& r) {
                   if (r.draw == 2) {
                     facts = font_texture_facts();
                     frame.request_close();
                   } else {
                     frame.request_repaint();
                   }
                 }));
  EXPECT_TRUE(result) << result.error().display();
  EXPECT_FALSE(watchdog.fired());
  return facts;
}

TEST_F(WithDisplay, TheFontTextureHoldsOneChannelSampledAsWhite) {
  const auto facts = drawn_font_texture();
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->internal_format, GL_R8);
  EXPECT_EQ(facts->swizzle, (std::array<GLint, 4>{GL_ONE, GL_ONE, GL_ONE, GL_RED}));
  // The whole atlas, not the texel the backend was given in its place.
  EXPECT_GT(facts->atlas_width, 1);
  EXPECT_EQ(facts->width, facts->atlas_width);
  EXPECT_EQ(facts->height, facts->atlas_height);
}

// A suite of its own, so that its process makes its first GL context with
// Mesa's version override set (the driver reads it once).
class WithOpenGl30 : public WithDisplay {};

// Without swizzles (before OpenGL 3.3) the backend's own RGBA texture of the
// whole atlas is drawn with.
TEST_F(WithOpenGl30, AContextWithoutSwizzlesDrawsTheWholeAtlasFromAnRgbaTexture) {
  ScopedEnv version("MESA_GL_VERSION_OVERRIDE", "3.0");
  const auto facts = drawn_font_texture();
  ASSERT_TRUE(facts);
  if (facts->context_has_swizzles) GTEST_SKIP() << "the driver was set up before the override";
  EXPECT_NE(facts->internal_format, GL_R8);
  EXPECT_GT(facts->atlas_width, 1);
  EXPECT_EQ(facts->width, facts->atlas_width);
  EXPECT_EQ(facts->height, facts->atlas_height);
}

TEST_F(WithDisplay, SigtermEndsTheLoopCleanly) {
  // Without a UI memory path nothing may land in the working directory.
  ScratchDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Record record;
  Watchdog watchdog;
  const auto result =
      run_window(smoke_settings(), counting(record, [](FrameContext& frame, Record& r) {
                   if (r.draw == 3) std::raise(SIGTERM);
                   frame.request_repaint_after(std::chrono::milliseconds(20));
                 }));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(watchdog.fired());
  EXPECT_GE(record.draw, 3);
  EXPECT_EQ(record.exits, 1);
  EXPECT_TRUE(record.destroyed);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::filesystem::current_path(cwd);
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST_F(WithDisplay, AnIdleWindowDrawsOnlyWhenAsked) {
  Record record;
  Watchdog watchdog;
  // Measured from the second frame: the first one sets up the GL objects.
  Clock::time_point start;
  std::chrono::nanoseconds cpu_start{0}, cpu{0};
  auto elapsed = std::chrono::milliseconds(0);
  const auto result = run_window(
      smoke_settings(), counting(record, [&](FrameContext& frame, Record& r) {
        if (r.draw <= 2) {
          start = Clock::now();
          cpu_start = thread_cpu_time();
        }
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        cpu = thread_cpu_time() - cpu_start;
        if (elapsed >= std::chrono::seconds(1)) frame.request_close();
        frame.request_repaint_after(std::chrono::milliseconds(200));
      }));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(watchdog.fired());
  // One frame per requested repaint, plus the first frame and a few for the
  // window's own events (map, expose, focus) and their settling. A loop that
  // did not sleep would draw far more; a slow machine only draws fewer.
  const long allowed = elapsed.count() / 200 + 1 + 12;
  EXPECT_LE(record.draw, allowed) << "in " << elapsed.count() << " ms";
  // Between frames the UI thread sleeps: it uses a small share of the time.
  EXPECT_LT(cpu, elapsed * 6 / 10)
      << record.draw << " frames, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms CPU in "
      << elapsed.count() << " ms";
}

TEST_F(WithDisplay, TheFactoryErrorIsReturnedUnchanged) {
  const core::Error error =
      core::Error::code("store_unavailable").with_context("opening the store");
  const auto result = run_window(smoke_settings(), [&](FrameContext&) {
    return core::Result<std::unique_ptr<Application>>(std::unexpected(error));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), error);
}

}  // namespace
}  // namespace j4::ui
