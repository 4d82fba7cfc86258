/*
 * Draws the parts of a history card with ImGui. The head row first measures the chip and any text
 * beside it, then cuts the strong label to the width left on one line. It then pushes the chip to
 * the row's right end. Card text goes through ui::clipped_label.
 */
#include "app/screens/history_row.hpp"

#include <imgui.h>

#include "ui/frames.hpp"
#include "ui/labels.hpp"
#include "ui/text_lines.hpp"
#include "ui/theme_mode.hpp"

namespace j4::app {
namespace {

// The chip's width: its text at the chip size plus the frame's margins.
float chip_width(std::string_view text) {
  // Measured in the Small style, the size the chip's text is drawn at.
  ui::ScopedTextStyle font(ui::TextStyle::Small);
  const auto frame = ui::chip_frame_style(ui::current_palette(), ui::Tone::Neutral);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * frame.inner_margin;
}

ui::LabelStyle styled(ui::TextStyle style) {
  ui::LabelStyle label;
  label.style = style;
  return label;
}

}  // namespace

void draw_card_text(std::string_view text, ui::TextStyle style, std::size_t max_lines) {
  ui::clipped_label(text, styled(style), max_lines);
}

void draw_history_row_head(std::string_view label, std::optional<std::string_view> beside,
                           const capture::StatusChip& chip) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Example: 600 available, an 80-wide chip and 8 of spacing leave 512 for the label. A beside
  // text and one more spacing are then taken off that.
  float room = ImGui::GetContentRegionAvail().x - chip_width(chip.text) - spacing;
  if (beside) {
    // Measured in the Button style it is drawn with below, so the room matches what is drawn.
    ui::ScopedTextStyle small(ui::TextStyle::Button);
    room -= ImGui::CalcTextSize(beside->data(), beside->data() + beside->size()).x + spacing;
  }
  ui::label(ui::fit_text_lines(label, ui::TextStyle::Strong, room, 1),
            styled(ui::TextStyle::Strong));
  if (beside) {
    ImGui::SameLine();
    ui::label(*beside, styled(ui::TextStyle::Button));
  }
  ImGui::SameLine();
  const float rest = ImGui::GetContentRegionAvail().x - chip_width(chip.text);
  // When the row is already full, rest is not positive and the chip simply follows on the same
  // line.
  if (rest > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + rest);
  ui::tone_frame(chip.tone, chip.text);
}

}  // namespace j4::app
