/*
 * Builds the frame styles of chips, cards and surfaces from a palette and draws content inside
 * them. framed() narrows the window's region to the frame's inner margin and lays the content out
 * first. Only then is the frame's size known, so it draws the box on a lower draw-list channel
 * that ends up behind the content. The tone helpers wrap a label in framed() and report the whole
 * frame as one chip or card item.
 */
#include "ui/frames.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw_util.hpp"
#include "ui/fonts.hpp"
#include "ui/labels.hpp"
#include "ui/text_lines.hpp"
#include "ui/theme_mode.hpp"
#include "ui/widget_observer.hpp"

namespace j4::ui {
namespace {

// Larger than any chip: the corners meet and the chip is a pill.
constexpr float kPillRounding = 255.0f;

// A tone with no chip colours falls back to Neutral; the dereference relies on Neutral always
// having chip colours.
ToneColors chip_or_neutral(const ThemePalette& p, Tone tone) {
  if (auto colors = chip_colors(p, tone)) return *colors;
  return *chip_colors(p, Tone::Neutral);
}

ToneColors card_or_neutral(const ThemePalette& p, Tone tone) {
  if (auto colors = card_colors(p, tone)) return *colors;
  return *card_colors(p, Tone::Neutral);
}

}  // namespace

FrameStyle chip_frame_style(const ThemePalette& p, Tone tone) {
  // The stroke has width 0, so chips have no outline.
  return {chip_or_neutral(p, tone).fill, {0.0f, {}}, 4.0f, kPillRounding};
}

FrameStyle card_frame_style(const ThemePalette& p, Tone tone) {
  const ToneColors colors = card_or_neutral(p, tone);
  return {colors.fill, {1.0f, colors.text}, 12.0f, 10.0f};
}

FrameStyle surface_frame_style(const ThemePalette& p) {
  return {p[Role::Surface], {1.0f, p[Role::Border]}, 16.0f, 14.0f};
}

void framed(const FrameStyle& style, FrameWidth width, const std::function<void()>& content) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // When ImGui skips the window's items, nothing is laid out and `content` is never called.
  if (window->SkipItems) return;
  ImDrawList* list = window->DrawList;

  const ImVec2 origin = window->DC.CursorPos;
  // The inset covers the margin plus the stroke: a card has 12 + 1 = 13.
  const float inset = style.inner_margin + style.stroke.width;
  // Keeps at least room for both insets, so inner_right never lies left of the content's starting
  // x.
  const float available = std::max(ImGui::GetContentRegionAvail().x, 2 * inset);

  // The content goes on the upper channel; the frame, whose size is known
  // only afterwards, goes below it.
  ImDrawListSplitter splitter;
  // Channel 1 takes the content; channel 0 is kept for the frame drawn later.
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);

  // Narrow the region so that wrapping and full-width items end at the margin.
  const float saved_content_max = window->ContentRegionRect.Max.x;
  // Both right edges are saved and restored after the content, so nothing after the frame stays
  // narrowed.
  const float saved_work_max = window->WorkRect.Max.x;
  const float inner_right = origin.x + available - inset;
  window->ContentRegionRect.Max.x = inner_right;
  window->WorkRect.Max.x = inner_right;

  ImGui::SetCursorScreenPos({origin.x + inset, origin.y + inset});
  ImGui::BeginGroup();
  content();
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();

  window->ContentRegionRect.Max.x = saved_content_max;
  window->WorkRect.Max.x = saved_work_max;

  // Fit example: with the origin at x 0 and a card's inset of 13, content that ends at x 113 gives
  // a frame ending at 126.
  const ImVec2 frame_max{width == FrameWidth::Fill ? origin.x + available : content_max.x + inset,
                         content_max.y + inset};
  splitter.SetCurrentChannel(list, 0);
  detail::draw_box(list, origin, frame_max, style.fill, style.stroke, style.rounding);
  // Merging draws channel 0 before channel 1, so the box lies under the content.
  splitter.Merge(list);

  // The cursor goes back to the origin so that ItemSize advances past the whole frame; ItemAdd
  // with id 0 registers it as one non-interactive item.
  ImGui::SetCursorScreenPos(origin);
  const ImRect frame_rect(origin, frame_max);
  ImGui::ItemSize(frame_rect.GetSize());
  ImGui::ItemAdd(frame_rect, 0);
}

void tone_frame(Tone tone, std::string_view text) {
  const ThemePalette& p = current_palette();
  const Color text_color = chip_or_neutral(p, tone).text;
  framed(chip_frame_style(p, tone), FrameWidth::Fit,
         [&] { label(text, {.style = TextStyle::Small, .color = text_color}); });
  // Reported after framed() so that the last item is the whole chip.
  report_last_item(ItemKind::Chip, text);
}

void tone_card(Tone tone, std::string_view text) {
  const ThemePalette& p = current_palette();
  const Color text_color = card_or_neutral(p, tone).text;
  framed(card_frame_style(p, tone), FrameWidth::Fit,
         [&] { label(text, {.style = TextStyle::Body, .color = text_color, .wrap = true}); });
  report_last_item(ItemKind::Card, text);
}

void tone_card(Tone tone, std::string_view text, std::size_t max_lines) {
  const ThemePalette& p = current_palette();
  const Color text_color = card_or_neutral(p, tone).text;
  std::string shown;
  framed(card_frame_style(p, tone), FrameWidth::Fit, [&] {
    // Fitted inside the callback, where the available width is already the narrowed inner width.
    shown = fit_text_lines(text, TextStyle::Body, ImGui::GetContentRegionAvail().x, max_lines);
    label(shown, {.style = TextStyle::Body, .color = text_color});
  });
  // Reports the cut text that is actually shown, not the full input.
  report_last_item(ItemKind::Card, shown);
}

void surface_frame(const std::function<void()>& content, FrameWidth width) {
  framed(surface_frame_style(current_palette()), width, content);
}

}  // namespace j4::ui
