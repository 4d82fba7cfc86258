/*
 * Drives the themed widgets through HeadlessUi. Tests find items by their text and kind, act on
 * them with clicks, typing, keys and mouse moves, and compare rectangles, text runs and drawn
 * colours with palette roles. Most tests use the light palette; the theme test stores a system
 * scheme and switches it between frames.
 */
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/headless_ui.hpp"

namespace j4::ui {
namespace {

using j4::testing::HeadlessUi;
using j4::testing::UiItem;

TEST(ScreenHeader, WithoutSubtitleDrawsTheTitleAndTheSpaceOnly) {
  HeadlessUi ui([] {
    screen_header("J4 AI Relay");
    label("below");
  });
  ui.frame();
  const UiItem* title = ui.find("J4 AI Relay", ItemKind::Header);
  const UiItem* below = ui.find("below");
  ASSERT_TRUE(title && below);
  // Exactly two items, so a header without a subtitle reports nothing besides its title.
  ASSERT_EQ(ui.items().size(), 2u);
  // Item spacing (8) plus the header's own 8 points.
  EXPECT_FLOAT_EQ(below->min.y - title->max.y, 16.0f);
  EXPECT_EQ(ui.visible_text(), "J4 AI Relay\nbelow");
}

TEST(ScreenHeader, TitleAndSubtitleInTheirStyles) {
  HeadlessUi ui([] { screen_header("Envios recentes", "Toda tentativa vira uma linha"); });
  ui.frame();
  ASSERT_EQ(ui.text_runs().size(), 2u);
  const auto& title = ui.text_runs()[0];
  const auto& subtitle = ui.text_runs()[1];
  EXPECT_EQ(title.text, "Envios recentes");
  EXPECT_EQ(title.color, HeadlessUi::packed(kLightPalette[Role::Text]));
  // The two runs are 22 and 13 high, which shows the title and the subtitle are set in different
  // sizes.
  EXPECT_NEAR(title.max.y - title.min.y, 22.0f, 0.01f);
  EXPECT_EQ(subtitle.text, "Toda tentativa vira uma linha");
  EXPECT_EQ(subtitle.color, HeadlessUi::packed(kLightPalette[Role::MutedText]));
  EXPECT_NEAR(subtitle.max.y - subtitle.min.y, 13.0f, 0.01f);
}

TEST(RadioButton, AClickChoosesItsOption) {
  bool open = false;
  HeadlessUi ui([&] {
    // Each radio shows as selected from the bool passed in and returns true when clicked, so the
    // caller updates open. The two conditions are opposites, so exactly one radio is selected.
    if (radio_button("Selado", !open)) open = false;
    if (radio_button("Aberto", open)) open = true;
  });
  ui.frame();
  ASSERT_TRUE(ui.find("Selado", ItemKind::RadioButton));
  EXPECT_TRUE(ui.find("Selado", ItemKind::RadioButton)->selected);
  EXPECT_FALSE(ui.find("Aberto", ItemKind::RadioButton)->selected);
  // The selection read after the click comes from a frame drawn after open changed.
  ASSERT_TRUE(ui.click("Aberto"));
  EXPECT_TRUE(open);
  EXPECT_TRUE(ui.find("Aberto", ItemKind::RadioButton)->selected);
  ASSERT_TRUE(ui.click("Selado"));
  EXPECT_FALSE(open);
}

TEST(LabelledTextField, MaskedFieldHidesWhatWasTyped) {
  std::string code;
  HeadlessUi ui([&] { labelled_text_field("Código de acesso", code, true); });
  ui.frame();
  // Another frame after typing redraws the field, so what it now shows can be checked.
  ASSERT_TRUE(ui.type_into("Código de acesso", "s3cret42"));
  ui.frame();
  EXPECT_EQ(code, "s3cret42");
  EXPECT_FALSE(ui.shows_text("s3cret42"));
  // A prefix is checked too, so no part of the secret is visible. The field shows one asterisk for
  // each of the eight typed characters.
  EXPECT_FALSE(ui.shows_text("s3c"));
  EXPECT_TRUE(ui.shows_text("********"));
  const UiItem* field = ui.find("Código de acesso", ItemKind::TextField);
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->masked);
  // Nor can it be copied out.
  ui.press_key(ImGuiKey_A, {.ctrl = true});
  ui.press_key(ImGuiKey_C, {.ctrl = true});
  // After select-all and copy, the clipboard must hold no part of the secret.
  EXPECT_EQ(ui.clipboard().find("s3cret"), std::string::npos);
}

TEST(LabelledTextField, PlainFieldShowsItsTextUnderTheCaption) {
  std::string address = "http://localhost";
  HeadlessUi ui([&] { labelled_text_field("Endereço", address); });
  ui.frame();
  ASSERT_TRUE(ui.type_into("Endereço", ":11434"));
  // The typed text is appended to what the bound string already held.
  EXPECT_EQ(address, "http://localhost:11434");
  EXPECT_TRUE(ui.shows_text("http://localhost:11434"));
  const UiItem* caption = ui.find("Endereço", ItemKind::Label);
  const UiItem* field = ui.find("Endereço", ItemKind::TextField);
  ASSERT_TRUE(caption && field);
  // The caption is reported as its own Label item, lying wholly above the field.
  EXPECT_LT(caption->max.y, field->min.y);
  // At least 40 points high, the same minimum the button test checks.
  EXPECT_GE(field->max.y - field->min.y, 40.0f);
  // Full width of the region (980 wide window, 8 margin each side).
  EXPECT_FLOAT_EQ(field->max.x - field->min.x, 980.0f - 16.0f);
}

TEST(Button, ClickReportsClickedOnce) {
  int clicks = 0;
  HeadlessUi ui([&] {
    if (button("Salvar")) ++clicks;
  });
  ui.frame();
  ASSERT_TRUE(ui.click("Salvar"));
  EXPECT_EQ(clicks, 1);
  // Three more frames with no input must not report the click again.
  ui.frames(3);
  EXPECT_EQ(clicks, 1);
  const UiItem* b = ui.find("Salvar");
  ASSERT_TRUE(b);
  EXPECT_GE(b->max.y - b->min.y, 40.0f);
}

TEST(Button, DisabledButtonIgnoresClicks) {
  int clicks = 0;
  HeadlessUi ui([&] {
    if (button("Validar", {.enabled = false})) ++clicks;
  });
  ui.frame();
  // The click reaches the item, so the unchanged count shows that the disabled button itself
  // ignored it.
  ASSERT_TRUE(ui.click("Validar"));
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(ui.find("Validar")->enabled);
}

TEST(Button, HiddenIdPartIsNotShownAndMinimumSizeHolds) {
  HeadlessUi ui([] {
    // Text after ## belongs only to the ImGui ID; it is neither shown nor matched by find.
    button("✕##close");
    button("⇄##reverse", {.min_size = {30, 30}});
  });
  ui.frame();
  const UiItem* close = ui.find("✕");
  ASSERT_TRUE(close);
  EXPECT_TRUE(ui.shows_text("✕"));
  EXPECT_FALSE(ui.shows_text("close"));
  // The close button gets no min_size but is still at least 30 wide.
  EXPECT_GE(close->max.x - close->min.x, 30.0f);
}

TEST(Button, StatesUseTheirFillAndTextColours) {
  HeadlessUi ui([] { button("Parear"); });
  ui.frame();
  const UiItem b = *ui.find("Parear");
  const ThemePalette& p = kLightPalette;
  EXPECT_TRUE(ui.draws_color(b, p[Role::RaisedSurface]));
  ui.move_mouse(b.center());
  EXPECT_TRUE(ui.draws_color(b, p[Role::AccentSoft]));
  EXPECT_TRUE(ui.draws_color(b, p[Role::Accent]));  // hovered border
  // While the button is held, the fill is the accent, AccentStrong is drawn as well, and the text
  // run is in OnAccent.
  ui.press_mouse();
  EXPECT_TRUE(ui.draws_color(b, p[Role::Accent]));  // active fill
  EXPECT_TRUE(ui.draws_color(b, p[Role::AccentStrong]));
  EXPECT_EQ(ui.text_runs().at(0).color, HeadlessUi::packed(p[Role::OnAccent]));
  ui.release_mouse();
}

TEST(SelectableButton, SelectedOneShowsTheSelectionAndStillReportsClicks) {
  int screen = 0;
  int clicks = 0;
  HeadlessUi ui([&] {
    for (int id = 0; id < 3; ++id) {
      const std::string text = "Tela " + std::to_string(id);
      if (selectable_button(text, screen == id)) {
        screen = id;
        ++clicks;
      }
      // SameLine puts the three buttons in a row, and NewLine ends the row.
      ImGui::SameLine();
    }
    ImGui::NewLine();
  });
  ui.frame();
  EXPECT_TRUE(ui.find("Tela 0")->selected);
  EXPECT_TRUE(ui.draws_color(*ui.find("Tela 0"), kLightPalette[Role::AccentSoft]));
  EXPECT_FALSE(ui.draws_color(*ui.find("Tela 1"), kLightPalette[Role::AccentSoft]));
  ASSERT_TRUE(ui.click("Tela 2"));
  EXPECT_EQ(screen, 2);
  // Moves the pointer off every button, so none is hovered when the selection is read.
  ui.move_mouse({-100, -100});
  EXPECT_TRUE(ui.find("Tela 2")->selected);
  EXPECT_FALSE(ui.find("Tela 0")->selected);
  // Clicking the already selected button still returns true, so clicks reaches 2.
  ASSERT_TRUE(ui.click("Tela 2"));
  EXPECT_EQ(clicks, 2);
}

TEST(Checkbox, TogglesItsValue) {
  bool lend = false;
  HeadlessUi ui([&] { checkbox("Emprestar", lend); });
  ui.frame();
  ASSERT_TRUE(ui.click("Emprestar"));
  EXPECT_TRUE(lend);
  EXPECT_TRUE(ui.find("Emprestar")->selected);
}

TEST(ToneFrame, AccentChipHasTheSoftFillOthersTheRaisedSurface) {
  HeadlessUi ui([] {
    tone_frame(Tone::Accent, "ativo");
    tone_frame(Tone::Danger, "falhou");
  });
  ui.frame();
  const UiItem* accent = ui.find("ativo", ItemKind::Chip);
  const UiItem* danger = ui.find("falhou", ItemKind::Chip);
  ASSERT_TRUE(accent && danger);
  EXPECT_TRUE(ui.draws_color(*accent, kLightPalette[Role::AccentSoft]));
  EXPECT_FALSE(ui.draws_color(*accent, kLightPalette[Role::RaisedSurface]));
  EXPECT_TRUE(ui.draws_color(*danger, kLightPalette[Role::RaisedSurface]));
  // Text runs come in drawing order, so run 1 is the Danger chip's text.
  EXPECT_EQ(ui.text_runs().at(1).color, HeadlessUi::packed(kLightPalette[Role::Danger]));
  EXPECT_NEAR(ui.text_runs().at(1).max.y - ui.text_runs().at(1).min.y, 11.0f, 0.01f);
  // Margin 4 on every side around the 11-point text.
  EXPECT_FLOAT_EQ(danger->max.y - danger->min.y, 11.0f + 8.0f);
}

TEST(ToneCard, InfoCardUsesTheInfoColourForBorderAndText) {
  HeadlessUi ui([] { tone_card(Tone::Info, "Nova versão disponível"); });
  ui.frame();
  const UiItem* card = ui.find("Nova versão disponível", ItemKind::Card);
  ASSERT_TRUE(card);
  EXPECT_TRUE(ui.draws_color(*card, kLightPalette[Role::Info]));
  EXPECT_TRUE(ui.draws_color(*card, kLightPalette[Role::RaisedSurface]));
  EXPECT_EQ(ui.text_runs().at(0).color, HeadlessUi::packed(kLightPalette[Role::Info]));
}

TEST(ToneCard, LongTextWrapsInsideTheRegion) {
  const std::string text(60, 'x');
  const std::string words = [&] {
    std::string out;
    for (int i = 0; i < 40; ++i) out += "palavra ";
    return out;
  }();
  // A 400-wide display narrows the region so forty words cannot fit on one line.
  HeadlessUi ui([&] { tone_card(Tone::Warning, words); }, {.display_size = {400, 600}});
  ui.frame();
  const UiItem* card = ui.find(words, ItemKind::Card);
  ASSERT_TRUE(card);
  // The card stays inside the window's right margin of 8, with half a point of slack.
  EXPECT_LE(card->max.x, 400.0f - 8.0f + 0.5f);
  EXPECT_GT(ui.text_runs().size(), 3u);
  EXPECT_TRUE(ui.shows_text("palavra palavra palavra"));
  // Every wrapped run ends inside the card's 12-point inner margin.
  for (const auto& run : ui.text_runs()) EXPECT_LE(run.max.x, card->max.x - 12.0f);
}

TEST(ToneCard, ATextFromOutsideIsCutToItsLinesWhateverItsLength) {
  // Megabytes without a blank: cut to three lines, the last ending in "…".
  const std::string text = "http://10.0.0.5/" + std::string(4'000'000, 'a');
  HeadlessUi ui([&] { tone_card(Tone::Warning, text, 3); }, {.display_size = {400, 600}});
  ui.frame();
  // The bound of 3 lines holds even though the text has no blank to wrap at, so the long word is
  // split anywhere.
  ASSERT_EQ(ui.text_runs().size(), 3u);
  EXPECT_TRUE(ui.text_runs().back().text.ends_with("…"));
  std::size_t shown = 0;
  for (const auto& run : ui.text_runs()) {
    EXPECT_LE(run.max.x, 400.0f - 8.0f - 12.0f + 0.5f);
    shown += run.text.size();
  }
  // Fewer than 1000 bytes drawn from a text of over 4 million shows the text was cut to its lines
  // before drawing.
  EXPECT_LT(shown, 1000u);
  // A short text is drawn whole, as without a bound.
  HeadlessUi fits([] { tone_card(Tone::Warning, "Pedido pelo Space: http://10.0.0.5", 3); });
  fits.frame();
  EXPECT_TRUE(fits.shows_text("Pedido pelo Space: http://10.0.0.5"));
}

TEST(ClippedLabel, KeepsToItsLinesAndEndsACutInAnEllipsis) {
  std::string words;
  for (int i = 0; i < 400; ++i) words += "palavra ";
  LabelStyle small;
  small.style = TextStyle::Button;
  HeadlessUi ui([&] { clipped_label(words, small, 2); }, {.display_size = {400, 600}});
  ui.frame();
  // Four hundred words need far more than two lines at this width, so the second line ends in the
  // ellipsis.
  ASSERT_EQ(ui.text_runs().size(), 2u);
  EXPECT_TRUE(ui.text_runs().at(1).text.ends_with("…"));
}

TEST(SurfaceFrame, FullWidthContentStaysInsideTheFrame) {
  std::string name;
  HeadlessUi ui([&] {
    surface_frame([&] { labelled_text_field("Nome", name); }, FrameWidth::Fill);
    label("after");
  });
  ui.frame();
  const UiItem* field = ui.find("Nome", ItemKind::TextField);
  const UiItem* after = ui.find("after");
  ASSERT_TRUE(field && after);
  // Window content spans 8..972; the frame keeps 16 + 1 inside each edge.
  EXPECT_FLOAT_EQ(field->min.x, 8.0f + 17.0f);
  EXPECT_FLOAT_EQ(field->max.x, 972.0f - 17.0f);
  // The label after the frame starts more than 17 points below the field, so the frame's height
  // includes its bottom margin and border.
  EXPECT_GT(after->min.y, field->max.y + 17.0f);
}

TEST(Theme, SwitchingTheSystemSchemeChangesColoursOnTheNextFrame) {
  // The scheme is process-wide, so it is saved here and restored at the end.
  const SystemColorScheme saved = system_color_scheme();
  set_system_color_scheme(SystemColorScheme::PreferDark);
  HeadlessUi ui(
      [] {
        tone_frame(Tone::Accent, "chip");
        tone_card(Tone::Success, "card");
      },
      {.theme = ThemePreference::FollowSystem});
  ui.frame();
  EXPECT_TRUE(ui.draws_color(*ui.find("chip", ItemKind::Chip), kDarkPalette[Role::AccentSoft]));
  EXPECT_TRUE(ui.draws_color(*ui.find("card", ItemKind::Card), kDarkPalette[Role::Success]));
  // The window background in ImGui's style must follow the palette as well, not only the themed
  // widgets.
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
            HeadlessUi::packed(kDarkPalette[Role::PageBackground]));

  set_system_color_scheme(SystemColorScheme::PreferLight);
  // One frame after the change is enough; the harness is not rebuilt.
  ui.frame();
  EXPECT_TRUE(ui.draws_color(*ui.find("chip", ItemKind::Chip), kLightPalette[Role::AccentSoft]));
  EXPECT_FALSE(ui.draws_color(*ui.find("chip", ItemKind::Chip), kDarkPalette[Role::AccentSoft]));
  EXPECT_TRUE(ui.draws_color(*ui.find("card", ItemKind::Card), kLightPalette[Role::Success]));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
            HeadlessUi::packed(kLightPalette[Role::PageBackground]));
  set_system_color_scheme(saved);
}

TEST(Panels, CentralPanelStartsBelowTheTopPanel) {
  PanelStyle top_style;
  // A vertical margin of 2 puts the top panel's button at y = 2.
  top_style.inner_margin = {8, 2};
  HeadlessUi ui(
      [&] {
        const float top = top_panel("top", top_style, [] { button("Conta"); });
        // central_panel starts at the height that top_panel returns.
        central_panel("central", top, {}, [] { label("conteúdo"); });
      },
      {.host_window = false});
  ui.frames(3);  // the top panel fits its height to what it drew before
  const UiItem* nav = ui.find("Conta");
  const UiItem* content = ui.find("conteúdo");
  ASSERT_TRUE(nav && content);
  EXPECT_FLOAT_EQ(nav->min.y, 2.0f);
  // Top panel: 2 + 40 + 2; central panel margin 8.
  EXPECT_FLOAT_EQ(content->min.y, 44.0f + 8.0f);
}

}  // namespace
}  // namespace j4::ui
