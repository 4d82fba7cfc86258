#include "app/screens/history_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "core/util/text.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"
#include "theme/theme_mode.hpp"

namespace j4::app {
namespace {

constexpr std::string_view kEllipsis = "…";
// How far a line is looked for: far more bytes than any line shows.
constexpr std::size_t kLineScanBytes = 4096;

// The chip's width: its text at the chip size plus the frame's margins.
float chip_width(std::string_view text) {
  theme::ScopedTextStyle font(theme::TextStyle::Small);
  const auto frame = theme::chip_frame_style(theme::current_palette(), theme::Tone::Neutral);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * frame.inner_margin;
}

float text_width(const ImFont& font, std::string_view text) {
  return font.CalcTextSizeA(font.FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

theme::LabelStyle styled(theme::TextStyle style) {
  theme::LabelStyle label;
  label.style = style;
  return label;
}

// The byte length of the code point at the start of `text` (1 for an invalid
// byte), so that a line always takes at least one character.
std::size_t first_code_point_size(std::string_view text) {
  return std::max<std::size_t>(core::first_code_points(text, 1).size(), 1);
}

// `line` shortened until it and the ellipsis fit `width`, then the ellipsis.
std::string with_ellipsis(std::string_view line, const ImFont& font, float width) {
  line = core::trim_end(line);
  while (!line.empty() && text_width(font, std::string(line) + std::string(kEllipsis)) > width) {
    std::size_t cut = line.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = core::trim_end(line.substr(0, cut));
  }
  return std::string(line) + std::string(kEllipsis);
}

// `text` laid out in `style` for `width` as draw_card_text shows it, the
// lines joined by "\n".
std::string fit_card_lines(std::string_view text, theme::TextStyle style, float width,
                           std::size_t max_lines) {
  const ImFont* font = theme::theme_font(style);
  width = std::max(width, 1.0f);
  std::string fitted;
  std::string_view last_line;
  std::string_view rest = text;
  for (std::size_t line = 0; line < max_lines && !rest.empty(); ++line) {
    std::string_view paragraph = rest.substr(0, kLineScanBytes);
    const std::size_t feed = paragraph.find('\n');
    if (feed != std::string_view::npos) paragraph = paragraph.substr(0, feed);
    const char* begin = paragraph.data();
    const char* wrap = font->CalcWordWrapPositionA(1.0f, begin, begin + paragraph.size(), width);
    std::size_t taken = static_cast<std::size_t>(wrap - begin);
    if (taken == 0 && !paragraph.empty()) taken = first_code_point_size(paragraph);
    last_line = rest.substr(0, taken);
    rest.remove_prefix(taken);
    if (taken == paragraph.size() && feed != std::string_view::npos) {
      rest.remove_prefix(1);  // the line feed
    } else {
      // A wrapped line drops the blanks at the break, as the toolkit does.
      for (std::size_t n = 0; n < kLineScanBytes && !rest.empty() && is_blank_byte(rest.front());
           ++n) {
        rest.remove_prefix(1);
      }
    }
    if (line > 0) fitted += '\n';
    if (line + 1 < max_lines || rest.empty()) fitted += last_line;
  }
  if (!rest.empty()) fitted += with_ellipsis(last_line, *font, width);
  return fitted;
}

}  // namespace

void draw_card_text(std::string_view text, theme::TextStyle style, std::size_t max_lines) {
  theme::label(fit_card_lines(text, style, ImGui::GetContentRegionAvail().x, max_lines),
               styled(style));
}

void draw_history_row_head(std::string_view label, std::optional<std::string_view> beside,
                           const capture::StatusChip& chip) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float room = ImGui::GetContentRegionAvail().x - chip_width(chip.text) - spacing;
  if (beside) {
    theme::ScopedTextStyle small(theme::TextStyle::Button);
    room -= ImGui::CalcTextSize(beside->data(), beside->data() + beside->size()).x + spacing;
  }
  theme::label(fit_card_lines(label, theme::TextStyle::Strong, room, 1),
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
