#pragma once
// Interactive controls drawn in the theme's widget-state colours (fill, border
// and text per state, which ImGui's own widgets cannot take per state).
//
// Labels follow ImGui's convention: the text before "##" is shown, the whole
// label identifies the control within the current ID scope.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/palette.hpp"
#include "ui/style.hpp"

namespace j4::ui {

struct ButtonOptions {
  bool enabled = true;
  ImVec2 min_size{0, 0};  // on top of the theme's minimum height of 40
};

// A push button; true on the frame it is clicked (never while disabled).
bool button(std::string_view label, const ButtonOptions& options = {});

// A button that shows whether it is the selected one of a group; true on the
// frame it is clicked, also when it is already selected.
bool selectable_button(std::string_view label, bool selected, bool enabled = true);

// A checkbox bound to `value`; true on the frame the user changed it.
bool checkbox(std::string_view label, bool& value, bool enabled = true);

// One choice of a group: shown chosen when `chosen`; true on the frame it is
// clicked (the caller then sets its value).
bool radio_button(std::string_view label, bool chosen);

// A caption at 13 points in the muted colour, directly below it a single-line
// text field over the full width bound to `value`, then 8 points of space.
// `masked` shows the content as a password. The caption also identifies the
// field within the current ID scope.
void labelled_text_field(std::string_view label, std::string& value, bool masked = false);

// A caption like labelled_text_field's, directly below it a number field
// over the full width bound to `value`, then 8 points of space. Dragging
// across it changes the value by `speed` per pixel; a ctrl+click lets the
// user type one. Either way the value is held to `min`..`max`. True on the
// frame the user changed it.
bool labelled_number_field(std::string_view label, int& value, float speed, int min, int max);

// How a selectable button looks: no fill and no border when neither selected
// nor hovered.
struct SelectableLook {
  std::optional<Color> fill;
  std::optional<Stroke> border;
  Color text;
  friend constexpr bool operator==(const SelectableLook&, const SelectableLook&) = default;
};
SelectableLook selectable_look(const ThemeStyle& style, bool enabled, bool selected, bool hovered,
                               bool held);

}  // namespace j4::ui
