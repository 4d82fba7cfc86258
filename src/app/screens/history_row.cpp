#include "app/screens/history_row.hpp"

#include <imgui.h>

#include "theme/fonts.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"
#include "theme/theme_mode.hpp"

namespace j4::app {
namespace {

// The chip's width: its text at the chip size plus the frame's margins.
float chip_width(std::string_view text) {
  theme::ScopedTextStyle font(theme::TextStyle::Small);
  const auto frame = theme::chip_frame_style(theme::current_palette(), theme::Tone::Neutral);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * frame.inner_margin;
}

}  // namespace

void draw_history_row_head(std::string_view label, std::optional<std::string_view> beside,
                           const capture::StatusChip& chip) {
  theme::label(label, {.style = theme::TextStyle::Strong});
  if (beside) {
    ImGui::SameLine();
    theme::LabelStyle small;
    small.style = theme::TextStyle::Button;
    theme::label(*beside, small);
  }
  ImGui::SameLine();
  const float room = ImGui::GetContentRegionAvail().x - chip_width(chip.text);
  if (room > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
  theme::tone_frame(chip.tone, chip.text);
}

}  // namespace j4::app
