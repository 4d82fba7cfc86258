#include "ui/text_lines.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "core/util/text.hpp"

namespace j4::ui {
namespace {

constexpr std::string_view kLineEllipsis = "…";
// How far a line is looked for: far more bytes than any line shows.
constexpr std::size_t kLineScanBytes = 4096;

float line_width(const ImFont& font, std::string_view text) {
  return font.CalcTextSizeA(font.FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

bool is_line_blank(char c) { return c == ' ' || c == '\t'; }

// The byte length of the code point at the start of `text` (1 for an invalid
// byte), so that a line always takes at least one character.
std::size_t leading_code_point_size(std::string_view text) {
  return std::max<std::size_t>(core::first_code_points(text, 1).size(), 1);
}

// `line` shortened until it and the ellipsis fit `width`, then the ellipsis.
std::string line_with_ellipsis(std::string_view line, const ImFont& font, float width) {
  line = core::trim_end(line);
  while (!line.empty() &&
         line_width(font, std::string(line) + std::string(kLineEllipsis)) > width) {
    std::size_t cut = line.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = core::trim_end(line.substr(0, cut));
  }
  return std::string(line) + std::string(kLineEllipsis);
}

}  // namespace

std::string fit_text_lines(std::string_view text, TextStyle style, float width,
                           std::size_t max_lines) {
  const ImFont* font = theme_font(style);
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
    if (taken == 0 && !paragraph.empty()) taken = leading_code_point_size(paragraph);
    last_line = rest.substr(0, taken);
    rest.remove_prefix(taken);
    if (taken == paragraph.size() && feed != std::string_view::npos) {
      rest.remove_prefix(1);  // the line feed
    } else {
      // A wrapped line drops the blanks at the break, as the toolkit does.
      for (std::size_t n = 0; n < kLineScanBytes && !rest.empty() && is_line_blank(rest.front());
           ++n) {
        rest.remove_prefix(1);
      }
    }
    if (line > 0) fitted += '\n';
    if (line + 1 < max_lines || rest.empty()) fitted += last_line;
  }
  if (!rest.empty()) fitted += line_with_ellipsis(last_line, *font, width);
  return fitted;
}

void clipped_label(std::string_view text, const LabelStyle& style, std::size_t max_lines) {
  LabelStyle unwrapped = style;
  unwrapped.wrap = false;
  label(fit_text_lines(text, style.style, ImGui::GetContentRegionAvail().x, max_lines), unwrapped);
}

}  // namespace j4::ui
