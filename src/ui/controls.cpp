/*
 * Draws the theme's controls on top of ImGui and reports each one through report_item. button and
 * selectable_button let button_frame do layout and click behaviour, then paint their own box and
 * centred text in the colours of their widget state; checkbox and radio_button use ImGui's widgets
 * as they are. labelled_field shows a caption, runs the caller's field over the full width with
 * the theme's padding, strokes the hover or active border over ImGui's frame, and adds space
 * below.
 */
#include "ui/controls.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/draw_util.hpp"
#include "ui/fonts.hpp"
#include "ui/labels.hpp"
#include "ui/theme_mode.hpp"
#include "ui/widget_observer.hpp"

namespace j4::ui {
namespace {

// What button_frame gives back; pressed, hovered and held stay false when the item is not visible.
struct ButtonFrame {
  ImGuiID id = 0;
  ImRect bb;
  bool visible = false;
  bool pressed = false;
  bool hovered = false;
  bool held = false;
};

// Lays out and runs the behaviour of a button-like control showing `text` in
// the button font (the font must already be pushed).
ButtonFrame button_frame(std::string_view label, std::string_view text, ImVec2 min_size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ThemeStyle& ts = current_theme_style();
  ButtonFrame out;
  // The ID comes from the whole label, "##" part included, while the size comes from the visible
  // text only.
  out.id = window->GetID(label.data(), label.data() + label.size());
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 pad = ts.button_padding;
  // Text plus padding on both sides, at least `min_size` and, in height, the theme's minimum. For
  // a 60 by 16 text, padding 12 by 8 and a minimum height of 40, the box is 84 by 40.
  const ImVec2 size{std::max(text_size.x + 2 * pad.x, min_size.x),
                    std::max({text_size.y + 2 * pad.y, ts.min_interact_height, min_size.y})};
  const ImVec2 pos = window->DC.CursorPos;
  out.bb = ImRect(pos, {pos.x + size.x, pos.y + size.y});
  // The second argument is the text's vertical offset inside the box, (40 - 16) / 2 = 12 in the
  // example above, so text placed on the same line lines up with the centred caption.
  ImGui::ItemSize(size, (size.y - text_size.y) * 0.5f);
  // ItemAdd is false when the box is clipped; the behaviour is not run then, so a hidden button
  // cannot report a press.
  out.visible = ImGui::ItemAdd(out.bb, out.id);
  if (out.visible) out.pressed = ImGui::ButtonBehavior(out.bb, out.id, &out.hovered, &out.held);
  return out;
}

void draw_centered_text(const ImRect& bb, std::string_view text, Color color) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(color));
  ImGui::RenderTextClipped(bb.Min, bb.Max, text.data(), text.data() + text.size(), nullptr,
                           {0.5f, 0.5f}, &bb);
  ImGui::PopStyleColor();
}

void report_control(ItemKind kind, std::string_view text, const ButtonFrame& frame, bool enabled,
                    bool selected) {
  report_item({.kind = kind,
               .text = text,
               .id = frame.id,
               .min = frame.bb.Min,
               .max = frame.bb.Max,
               .enabled = enabled,
               .selected = selected});
}

}  // namespace

SelectableLook selectable_look(const ThemeStyle& ts, bool enabled, bool selected, bool hovered,
                               bool held) {
  // A hovered or active control takes the theme's colours for that state even when selected.
  // Otherwise a selected one shows the selection fill and stroke with its text in the stroke's
  // colour, and an unselected one has no fill or border and the text colour of its state.
  const WidgetState state = widget_state(enabled, hovered, held);
  if (state == WidgetState::Active || state == WidgetState::Hovered) {
    const WidgetVisuals& v = ts.widget(state);
    return {v.fill, v.border, v.text.color};
  }
  if (selected) return {ts.selection_fill, ts.selection_stroke, ts.selection_stroke.color};
  return {std::nullopt, std::nullopt, ts.widget(state).text.color};
}

bool button(std::string_view label, const ButtonOptions& options) {
  // SkipItems is set when the window draws nothing this frame; returning before the font push and
  // BeginDisabled leaves nothing to pop.
  if (ImGui::GetCurrentWindow()->SkipItems) return false;
  const std::string_view text = detail::visible_text(label);
  ScopedTextStyle font(TextStyle::Button);
  // Disabling before button_frame keeps ImGui's behaviour from reacting and lowers the style alpha
  // that draw_color fades by; the return still checks `enabled`.
  if (!options.enabled) ImGui::BeginDisabled();
  const ButtonFrame frame = button_frame(label, text, options.min_size);
  if (frame.visible) {
    const WidgetVisuals& v =
        current_theme_style().widget(widget_state(options.enabled, frame.hovered, frame.held));
    detail::draw_box(ImGui::GetWindowDrawList(), frame.bb.Min, frame.bb.Max, v.fill, v.border,
                     v.rounding);
    ImGui::RenderNavHighlight(frame.bb, frame.id);
    draw_centered_text(frame.bb, text, v.text.color);
    // Only a visible button is reported; a clipped one is left out.
    report_control(ItemKind::Button, text, frame, options.enabled, false);
  }
  if (!options.enabled) ImGui::EndDisabled();
  return frame.pressed && options.enabled;
}

bool selectable_button(std::string_view label, bool selected, bool enabled) {
  if (ImGui::GetCurrentWindow()->SkipItems) return false;
  const std::string_view text = detail::visible_text(label);
  ScopedTextStyle font(TextStyle::Button);
  if (!enabled) ImGui::BeginDisabled();
  const ButtonFrame frame = button_frame(label, text, {0, 0});
  if (frame.visible) {
    const ThemeStyle& ts = current_theme_style();
    const SelectableLook look = selectable_look(ts, enabled, selected, frame.hovered, frame.held);
    // The rounding comes from the inactive style whatever the state, so the shape does not change
    // on hover.
    detail::draw_box(ImGui::GetWindowDrawList(), frame.bb.Min, frame.bb.Max,
                     look.fill.value_or(Color{}), look.border.value_or(Stroke{}),
                     ts.inactive.rounding);
    ImGui::RenderNavHighlight(frame.bb, frame.id);
    draw_centered_text(frame.bb, text, look.text);
    report_control(ItemKind::Selectable, text, frame, enabled, selected);
  }
  if (!enabled) ImGui::EndDisabled();
  return frame.pressed && enabled;
}

bool checkbox(std::string_view label, bool& value, bool enabled) {
  // The label is copied because ImGui takes a NUL-terminated string; the whole label is the ID.
  const std::string id(label);
  if (!enabled) ImGui::BeginDisabled();
  const bool changed = ImGui::Checkbox(id.c_str(), &value);
  if (!enabled) ImGui::EndDisabled();
  // The item queried is the checkbox just submitted; it is reported even when clipped, unlike the
  // buttons above.
  report_item({.kind = ItemKind::Checkbox,
               .text = detail::visible_text(label),
               .id = ImGui::GetItemID(),
               .min = ImGui::GetItemRectMin(),
               .max = ImGui::GetItemRectMax(),
               .enabled = enabled,
               .selected = value});
  return changed && enabled;
}

bool radio_button(std::string_view label, bool chosen) {
  const std::string id(label);
  const bool clicked = ImGui::RadioButton(id.c_str(), chosen);
  // There is no enabled parameter here, so `enabled` keeps its default in the report.
  report_item({.kind = ItemKind::RadioButton,
               .text = detail::visible_text(label),
               .id = ImGui::GetItemID(),
               .min = ImGui::GetItemRectMin(),
               .max = ImGui::GetItemRectMax(),
               .selected = chosen});
  return clicked;
}

namespace {

constexpr float kFieldMargin = 8.0f;

// The caption and the field's padding of a labelled field; the field itself
// is drawn by `field` over the full width.
template <typename Field>
void labelled_field(std::string_view label, ItemKind kind, bool masked, Field field) {
  // The caption is drawn in the button style in the muted colour, then the body font is pushed for
  // the field until the end of the function.
  const ThemeStyle& ts = current_theme_style();
  ui::label(label, {.style = TextStyle::Button, .color = current_palette()[Role::MutedText]});

  ScopedTextStyle font(TextStyle::Body);
  // The margin is 8 on every side, but the field keeps the minimum control height.
  const float pad_y =
      std::max(kFieldMargin, (ts.min_interact_height - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {kFieldMargin, pad_y});
  // A width of -FLT_MIN stretches the field to the right edge of the content region.
  ImGui::SetNextItemWidth(-FLT_MIN);
  // Only "##" plus the label goes to ImGui, so it shows no text beside the field; the caption
  // above is the only visible label.
  const std::string id = "##" + std::string(label);
  field(id.c_str());
  ImGui::PopStyleVar();

  // ImGui strokes every field in one colour; show hover and focus as the theme does.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  // Active covers typing and dragging; the theme's stroke is drawn on top of ImGui's frame after
  // the field has been submitted.
  if (ImGui::IsItemActive()) {
    detail::draw_box(ImGui::GetWindowDrawList(), min, max, {}, ts.selection_stroke,
                     ts.inactive.rounding);
  } else if (ImGui::IsItemHovered()) {
    detail::draw_box(ImGui::GetWindowDrawList(), min, max, {}, ts.hovered.border,
                     ts.hovered.rounding);
  }
  // The reported text is the label as passed in, not only its visible part.
  report_item({.kind = kind,
               .text = label,
               .id = ImGui::GetItemID(),
               .min = min,
               .max = max,
               .masked = masked});
  add_space(kFieldMargin);
}

}  // namespace

void labelled_text_field(std::string_view label, std::string& value, bool masked) {
  labelled_field(label, ItemKind::TextField, masked, [&](const char* id) {
    // The std::string overload from imgui_stdlib resizes `value` as the user types; the password
    // flag shows the content masked.
    ImGui::InputText(id, &value, masked ? ImGuiInputTextFlags_Password : 0);
  });
}

bool labelled_number_field(std::string_view label, int& value, float speed, int min, int max) {
  bool changed = false;
  // `changed` is set inside the lambda, which labelled_field calls once per frame.
  labelled_field(label, ItemKind::NumberField, false, [&](const char* id) {
    // AlwaysClamp holds a typed value to the range too, not only a dragged one.
    changed = ImGui::DragInt(id, &value, speed, min, max, "%d", ImGuiSliderFlags_AlwaysClamp);
  });
  return changed;
}

}  // namespace j4::ui
