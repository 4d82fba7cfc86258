#pragma once
// A built program's window on a private X server, used from a test as a user
// would: pointer clicks and keys through xdotool, its pixels and screenshots
// through ImageMagick.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/child_process.hpp"
#include "testing/headless_ui.hpp"
#include "testing/private_xvfb.hpp"

namespace j4::app::testing {

// A rectangle of a window, in its own pixels.
struct WindowArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where `item`, as a headless layout of the window found it, lies.
inline WindowArea area_of(const j4::testing::UiItem& item) {
  return {static_cast<int>(std::floor(item.min.x)), static_cast<int>(std::floor(item.min.y)),
          static_cast<int>(std::ceil(item.max.x - item.min.x)),
          static_cast<int>(std::ceil(item.max.y - item.min.y))};
}

class ProgramWindow {
 public:
  // A window on `xvfb`; `scratch` takes the files of its pixel reads.
  ProgramWindow(const j4::testing::PrivateXvfb& xvfb, std::filesystem::path scratch)
      : xvfb_(xvfb), scratch_(std::move(scratch)) {}

  void found(std::string id) { id_ = std::move(id); }
  const std::string& id() const { return id_; }

  // xdotool against the window after giving it the keyboard focus, which
  // the toolkit needs before it follows the pointer.
  void run(std::vector<std::string> actions) const {
    std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", id_};
    argv.insert(argv.end(), actions.begin(), actions.end());
    const auto ran = xvfb_.run_client(argv);
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
  }
  // A click at `at` of the window, with ctrl held when asked.
  void click(ImVec2 at, bool ctrl = false) const {
    std::vector<std::string> actions{"mousemove", "--window", id_,
                                     std::to_string(std::lround(at.x)),
                                     std::to_string(std::lround(at.y))};
    if (ctrl) actions.insert(actions.end(), {"keydown", "ctrl"});
    actions.insert(actions.end(), {"click", "1"});
    if (ctrl) actions.insert(actions.end(), {"keyup", "ctrl"});
    run(actions);
  }
  // Replaces what the text field in `field` holds with `typed`, clicking it
  // first (with ctrl held when asked). The keys wait until the window has
  // drawn the field taking them (its cursor, or the look of the pressed
  // field): a slow program may still be drawing the frame of the click, and
  // the keys that reach the toolkit before the field is active are lost.
  void type_into(const WindowArea& field, const std::string& typed, bool ctrl_click = false) const {
    const std::string idle = pixels(field);
    click({field.x + field.width / 2.0F, field.y + field.height / 2.0F}, ctrl_click);
    redrawn(field, idle);
    type(typed);
  }
  // Replaces what the focused text field holds with `typed`.
  void type(const std::string& typed) const {
    run({"key", "ctrl+a", "BackSpace", "type", "--delay", "50", typed});
  }

  // The window's pixels in `area` (raw RGB); empty when they could not be read.
  std::string pixels(const WindowArea& area) const {
    const std::filesystem::path shot = scratch_ / "area.rgb";
    std::filesystem::remove(shot);
    const auto ran =
        xvfb_.run_client({"import", "-window", id_, "-crop",
                          std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                              std::to_string(area.x) + "+" + std::to_string(area.y),
                          "+repage", "rgb:" + shot.string()});
    return ran.exit_code == 0 ? j4::testing::file_text(shot) : std::string();
  }
  // Whether anything is drawn in `area`: its pixels are not all alike.
  bool drawn_at(const WindowArea& area) const {
    const std::string bytes = pixels(area);
    for (std::size_t i = 3; i + 2 < bytes.size(); i += 3) {
      if (bytes.compare(i, 3, bytes, 0, 3) != 0) return true;
    }
    return false;
  }

  // The pixels of `area` once they differ from `before`; a failure of the
  // test when they still do not after 20 s.
  std::string redrawn(const WindowArea& area, const std::string& before) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::string now = pixels(area);
      if (!now.empty() && now != before) return now;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the window did not redraw the area at " << area.x << "," << area.y;
        return now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Saves the window as `name` in the build folder, for a person to look at.
  void keep_screenshot(const std::string& name) const {
    const std::filesystem::path path = j4::testing::screenshot_path(name);
    const auto ran = xvfb_.run_client({"import", "-window", id_, path.string()});
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    std::cout << "screenshot: " << path.string() << "\n";
  }

 private:
  const j4::testing::PrivateXvfb& xvfb_;
  std::filesystem::path scratch_;
  std::string id_;
};

}  // namespace j4::app::testing
