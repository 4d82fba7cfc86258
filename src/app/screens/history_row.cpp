#include "app/screens/history_row.hpp"

#include <imgui.h>

#include "theme/frames.hpp"
#include "theme/labels.hpp"
#include "theme/text_lines.hpp"
#include "theme/theme_mode.hpp"

namespace j4::app {
namespace {

// The chip's width: its text at the chip size plus the frame's margins.
float chip_width(std::string_view text) {
  theme::ScopedTextStyle font(theme::TextStyle::Small);
  const auto frame = theme::chip_frame_style(theme::current_palette(), theme::Tone::Neutral);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * frame.inner_margin;
}

theme::LabelStyle styled(theme::TextStyle style) {
  theme::LabelStyle label;
  label.style = style;
  return label;
}

}  // namespace

void draw_card_text(std::string_view text, theme::TextStyle style, std::size_t max_lines) {
  theme::clipped_label(text, styled(style), max_lines);
}

void draw_history_row_head(std::string_view label, std::optional<std::string_view> beside,
                           const capture::StatusChip& chip) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float room = ImGui::GetContentRegionAvail().x - chip_width(chip.text) - spacing;
  if (beside) {
    theme::ScopedTextStyle small(theme::TextStyle::Button);
    room -= ImGui::CalcTextSize(beside->data(), beside->data() + beside->size()).x + spacing;
  }
  theme::label(theme::fit_text_lines(label, theme::TextStyle::Strong, room, 1),
               styled(theme::TextStyle::Strong));
  if (beside) {
    ImGui::SameLine();
    theme::label(*beside, styled(theme::TextStyle::Button));
  }
  ImGui::SameLine();
  const float rest = ImGui::GetContentRegionAvail().x - chip_width(chip.text);
  if (rest > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + rest);
  theme::tone_frame(chip.tone, chip.text);
}

}  // namespace j4::app
