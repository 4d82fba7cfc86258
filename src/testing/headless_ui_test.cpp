/*
 * Checks the headless harness end to end. Each test draws through plain ImGui or theme widgets,
 * then checks text read back with its blanks and style, clicks by label or drawn text, keys
 * reaching the focused field, wheel scrolling, the restored theme preference, two harnesses
 * staying apart, and colour lookup bounded by an item.
 */
#include "testing/headless_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include <string>

#include "ui/labels.hpp"
#include "ui/widgets.hpp"

namespace j4::testing {
namespace {

TEST(HeadlessUi, ReadsBackDrawnTextWithItsBlanks) {
  HeadlessUi ui([] {
    // Two blanks in a row test the gap arithmetic, and the accented letter, em dash and ellipsis
    // test multi-byte UTF-8 output.
    ImGui::TextUnformatted("Olá mundo,  dois blancos");
    ImGui::TextUnformatted("segunda linha — fim…");
  });
  ui.frame();
  ASSERT_EQ(ui.text_runs().size(), 2u);
  EXPECT_EQ(ui.text_runs()[0].text, "Olá mundo,  dois blancos");
  EXPECT_EQ(ui.text_runs()[1].text, "segunda linha — fim…");
  EXPECT_TRUE(ui.shows_text("mundo,  dois"));
  EXPECT_FALSE(ui.shows_text("terceira"));
  // The first run's box ends before the second begins, allowing only the half-pixel slack, so the
  // lines do not overlap.
  EXPECT_LT(ui.text_runs()[0].max.y, ui.text_runs()[1].min.y + 0.5f);
}

TEST(HeadlessUi, TellsTheTextStyleThatDrewEachRun) {
  HeadlessUi ui([] {
    ui::label("forte", {.style = ui::TextStyle::Strong, .color = std::nullopt});
    ui::label("corpo");
    ui::label("pequeno", {.style = ui::TextStyle::Small, .color = std::nullopt});
  });
  ui.frame();
  ASSERT_EQ(ui.text_runs().size(), 3u);
  EXPECT_EQ(ui.text_runs()[0].style, ui::TextStyle::Strong);
  // A label without options is expected to draw in the Body style.
  EXPECT_EQ(ui.text_runs()[1].style, ui::TextStyle::Body);
  EXPECT_EQ(ui.text_runs()[2].style, ui::TextStyle::Small);
}

TEST(HeadlessUi, DrawsMoreGlyphsThanSixteenBitIndicesReachInOneWindow) {
  // Four vertices a glyph: past 65,536 vertices in one window the draw list
  // needs the vertex offset that the OpenGL renderer supports.
  const std::string line(400, 'x');
  // 400 glyphs times 50 lines times four vertices makes 80,000 vertices, beyond the 65,536 that
  // 16-bit indices reach.
  constexpr int kLines = 50;
  HeadlessUi ui(
      [&] {
        for (int i = 0; i < kLines; ++i) ImGui::TextUnformatted(line.c_str());
      },
      {.display_size = {4000, 4000}});
  ui.frame();
  ASSERT_EQ(ui.text_runs().size(), static_cast<std::size_t>(kLines));
  for (const auto& run : ui.text_runs()) EXPECT_EQ(run.text, line);
}

TEST(HeadlessUi, ClicksPlainImGuiWidgetsByTheirText) {
  int clicks = 0;
  HeadlessUi ui([&] {
    if (ImGui::Button("OK")) ++clicks;
  });
  ui.frame();
  EXPECT_EQ(ui.find("OK"), nullptr);  // not a theme widget
  // Found through its drawn text run, whose centre lies on the button.
  ASSERT_TRUE(ui.click("OK"));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ui.click("Cancelar"));
}

TEST(HeadlessUi, KeysReachTheFocusedField) {
  std::string name, command;
  int submitted = 0;
  ImVec2 command_center;
  HeadlessUi ui([&] {
    ui::labelled_text_field("Nome", name);
    if (ImGui::InputText("##command", &command, ImGuiInputTextFlags_EnterReturnsTrue)) {
      ++submitted;
    }
    command_center = {(ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2};
  });
  ui.frame();
  ASSERT_TRUE(ui.type_into("Nome", "abcd"));
  ui.press_key(ImGuiKey_Backspace);
  // Backspace removes the last typed character, which also shows that the field kept focus across
  // the frames.
  EXPECT_EQ(name, "abc");

  // Clicking the second field moves focus away from Nome, so the later keys leave name unchanged.
  ui.click_at(command_center);
  ui.type_text("go");
  // Typing alone does not submit; with EnterReturnsTrue only the Enter key does.
  EXPECT_EQ(submitted, 0);
  ui.press_key(ImGuiKey_Enter);
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(command, "go");
  EXPECT_EQ(name, "abc");
}

TEST(HeadlessUi, TheWheelScrollsTheAreaUnderTheMouse) {
  HeadlessUi ui([] {
    ImGui::BeginChild("list");
    for (int i = 0; i < 200; ++i) ui::label("linha " + std::to_string(i));
    ImGui::EndChild();
  });
  ui.frame();
  const UiItem* first = ui.find("linha 0");
  ASSERT_TRUE(first);
  const float top = first->min.y;
  const ImVec2 inside = first->center();
  // Positive steps scroll the content down, so the first line moves up and its top gets smaller.
  ui.scroll_at(inside, 3);
  ASSERT_TRUE(ui.find("linha 0"));
  const float down = ui.find("linha 0")->min.y;
  EXPECT_LT(down, top);
  // Outside the area the wheel reaches nothing.
  ui.scroll_at({-10, -10}, 3);
  EXPECT_EQ(ui.find("linha 0")->min.y, down);
  // A large scroll back stops at the top, which puts the line exactly where it started.
  ui.scroll_at(inside, -100);
  EXPECT_EQ(ui.find("linha 0")->min.y, top);
}

TEST(HeadlessUi, RestoresThePreferenceItFound) {
  const ui::ThemePreference before = ui::theme_preference();
  {
    HeadlessUi ui({}, {.theme = ui::ThemePreference::Dark});
    ui.frame();
    // With a Dark preference, the current theme is expected to be Dark while the harness draws.
    EXPECT_EQ(ui::current_theme(), ui::Theme::Dark);
  }
  EXPECT_EQ(ui::theme_preference(), before);
}

TEST(HeadlessUi, TwoHarnessesKeepTheirOwnState) {
  bool a_clicked = false, b_clicked = false;
  HeadlessUi a([&] { a_clicked |= ui::button("A"); });
  HeadlessUi b([&] { b_clicked |= ui::button("B"); });
  a.frame();
  b.frame();
  // Each harness has its own context, so a click in one never reaches the other's widgets.
  ASSERT_TRUE(a.click("A"));
  EXPECT_TRUE(a_clicked);
  EXPECT_FALSE(b_clicked);
  EXPECT_EQ(a.find("B"), nullptr);
  ASSERT_TRUE(b.click("B"));
  EXPECT_TRUE(b_clicked);
}

TEST(HeadlessUi, DrawsColorLooksOnlyInsideTheItem) {
  HeadlessUi ui([] {
    ui::tone_card(ui::Tone::Danger, "perigo");
    ui::tone_card(ui::Tone::Success, "certo");
  });
  ui.frame();
  const UiItem* danger = ui.find("perigo");
  ASSERT_TRUE(danger);
  // The light palette matches the harness's default theme; the Success card lies outside the
  // danger item's rectangle.
  EXPECT_TRUE(ui.draws_color(*danger, ui::kLightPalette[ui::Role::Danger]));
  EXPECT_FALSE(ui.draws_color(*danger, ui::kLightPalette[ui::Role::Success]));
}

}  // namespace
}  // namespace j4::testing
