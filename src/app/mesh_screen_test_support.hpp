#pragma once
// The desktop window drawn headless on the Mesh screen: a window tall enough
// for all six sections, each frame running the app's logic then its drawing.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/desktop_app_test_support.hpp"
#include "app/screen.hpp"
#include "testing/headless_ui.hpp"

namespace j4::app::testing {

class MeshScreenFixture : public DesktopAppFixture {
 protected:
  // Generous: only bounds a hang.
  static constexpr std::chrono::seconds kWait{60};

  void open() {
    app_ = create();
    ASSERT_TRUE(app_);
    j4::testing::HeadlessUiOptions options;
    options.host_window = false;  // the app draws its own panels
    options.apply_theme = false;
    options.display_size = {980, 4000};
    ui_.emplace(
        [this] {
          app_->logic(frame_);
          app_->draw(frame_);
        },
        options);
    ui_->frame();
  }

  // Runs frames until `done` holds; false when it does not within kWait.
  bool frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ui_->frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui_->frame();  // draw what the last logic step took
    return true;
  }

  void show_mesh() { ASSERT_TRUE(ui_->click(nav_label(Screen::Mesh))); }

  // Replaces the text of the field captioned `label` with `text`.
  void replace_field(std::string_view label, std::string_view text) {
    ASSERT_TRUE(ui_->type_into(label, "")) << label;
    ui_->press_key(ImGuiKey_A, {.ctrl = true});
    ui_->press_key(ImGuiKey_Delete);
    ui_->type_text(text);
  }

  // The chips drawn on the same line as the label `row`, left to right.
  std::vector<std::string> chips_beside(std::string_view row) const {
    std::vector<std::string> out;
    const auto* label = ui_->find(row, ui::ItemKind::Label);
    if (label == nullptr) {
      ADD_FAILURE() << "no row " << row;
      return out;
    }
    for (const auto& item : ui_->items()) {
      if (item.kind == ui::ItemKind::Chip && item.center().y > label->min.y &&
          item.center().y < label->max.y) {
        out.push_back(item.text);
      }
    }
    return out;
  }

  std::unique_ptr<DesktopApp> app_;
  std::optional<j4::testing::HeadlessUi> ui_;
};

}  // namespace j4::app::testing
