/*
 * Tests the diagnostics block through a headless UI. The fixture points the section at temporary
 * user directories and replaces the opener with one that records each target and fails when asked.
 * Tests can then check both what was opened and what each frame shows. The fixture draws one frame
 * on construction, so every test starts with the block already drawn.
 */
#include "app/screens/diagnostics_section.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_test_support.hpp"
#include "app/diagnostics_export.hpp"
#include "app/ui_text.hpp"
#include "release/app_dirs.hpp"
#include "testing/headless_ui.hpp"

namespace j4::app {
namespace {

using ui::ItemKind;

class DiagnosticsSectionTest : public ::testing::Test {
 protected:
  DiagnosticsSectionTest() {
    section_.env = env_.lookup();
    // The target is recorded before the failure is decided, so a failed open is still listed in
    // opened_.
    section_.open = [this](std::string_view target) -> core::Status {
      opened_.emplace_back(target);
      if (opener_fails_) return core::fail_code("external_open_failed");
      return {};
    };
    ui_.frame();
  }

  // Presses and releases on the button and looks at the frame of the click
  // itself (click() would run one more frame).
  void click_and_stay(UiTextKey button) {
    const auto* item = ui_.find(ui_text(button), ItemKind::Button);
    ASSERT_NE(item, nullptr);
    ui_.move_mouse(item->center());
    ui_.press_mouse();
    ui_.release_mouse();
  }

  testing::UserDirs dirs_;
  testing::FakeEnv env_ = dirs_.env();
  DiagnosticsSection section_;
  std::vector<std::string> opened_;
  bool opener_fails_ = false;
  // The draw callback reads section_, which the constructor body fills before the first frame
  // runs.
  j4::testing::HeadlessUi ui_{[this] { draw_diagnostics_section(section_); }};
};

TEST_F(DiagnosticsSectionTest, ShowsTheNoteAndWhereTheLogsAre) {
  EXPECT_NE(ui_.find(ui_text(UiTextKey::DiagnosticsHeading)), nullptr);
  EXPECT_TRUE(ui_.shows_text(ui_text(UiTextKey::DiagnosticsNote)));
  EXPECT_TRUE(ui_.shows_text(release::logs_dir(env_.lookup())->string()));
  EXPECT_FALSE(ui_.shows_text(ui_text(UiTextKey::DiagnosticsExported)));
}

TEST_F(DiagnosticsSectionTest, TheExportOutcomeStaysAndTheLatestReplacesIt) {
  ASSERT_TRUE(ui_.click(ui_text(UiTextKey::ExportDiagnostics)));
  const auto data = release::app_data_dir(env_.lookup()).value();
  EXPECT_TRUE(std::filesystem::exists(data / kDiagnosticsFileName));
  // The export asks the opener for the data directory, and that is the only target recorded.
  EXPECT_EQ(opened_, std::vector<std::string>{data.string()});
  ui_.frames(3);
  EXPECT_TRUE(ui_.shows_text(ui_text(UiTextKey::DiagnosticsExported)));
  EXPECT_EQ(section_.export_succeeded, true);

  // With the opener failing, export_diagnostics returns no value. The kept outcome then turns to
  // false, so the exported text gives way to the inaccessible text.
  opener_fails_ = true;
  ASSERT_TRUE(ui_.click(ui_text(UiTextKey::ExportDiagnostics)));
  ui_.frames(3);
  EXPECT_TRUE(ui_.shows_text(ui_text(UiTextKey::LogsInaccessible)));
  EXPECT_FALSE(ui_.shows_text(ui_text(UiTextKey::DiagnosticsExported)));
}

TEST_F(DiagnosticsSectionTest, AFolderThatDoesNotOpenShowsTheFailureInThatFrameOnly) {
  click_and_stay(UiTextKey::OpenLogsFolder);
  EXPECT_EQ(opened_, std::vector<std::string>{release::logs_dir(env_.lookup())->string()});
  EXPECT_FALSE(ui_.shows_text(ui_text(UiTextKey::LogsInaccessible)));

  opener_fails_ = true;
  click_and_stay(UiTextKey::OpenLogsFolder);
  EXPECT_TRUE(ui_.shows_text(ui_text(UiTextKey::LogsInaccessible)));
  // A later frame with no click draws no failure text, because the section stores none.
  ui_.frame();
  EXPECT_FALSE(ui_.shows_text(ui_text(UiTextKey::LogsInaccessible)));
}

}  // namespace
}  // namespace j4::app
