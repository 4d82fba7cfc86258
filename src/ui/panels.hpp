#pragma once
// Full-window panels (a top panel sized by its content, a central panel taking
// the rest) and scroll areas, drawn as borderless ImGui windows.

#include <imgui.h>

#include <functional>
#include <optional>

#include "ui/palette.hpp"
#include "ui/style.hpp"

namespace j4::ui {

struct PanelStyle {
  ImVec2 inner_margin{8, 8};  // left and right, top and bottom
  std::optional<Color> fill;  // the style's panel fill when absent
  Stroke stroke{};            // none by default
};

// A panel across the top of the window whose height follows its content (as
// measured on the previous frame). Returns the panel's height, which the
// central panel takes as its top.
float top_panel(const char* id, const PanelStyle& style, const std::function<void()>& content);

// A panel filling the window below `top`.
void central_panel(const char* id, float top, const PanelStyle& style,
                   const std::function<void()>& content);

// A region that scrolls vertically when its content is taller than the space
// left; `id` must be unique within the current ID scope.
void vertical_scroll_area(const char* id, const std::function<void()>& content);

}  // namespace j4::ui
