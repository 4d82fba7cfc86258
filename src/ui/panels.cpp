/*
 * Draws full-window panels as ImGui windows pinned to the main viewport's work area. top_panel
 * returns its measured height, and the caller passes it to central_panel as top so the central
 * panel fills the rest. begin_panel pushes three style variables and two colours, and end_panel
 * pops exactly those counts, so the two must change together.
 */
#include "ui/panels.hpp"

#include <algorithm>

#include "ui/theme_mode.hpp"

namespace j4::ui {
namespace {

// No title bar or scroll bars, no moving, nothing stored in the ini file, and focusing a panel
// does not raise it above the others.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// Begins a borderless, fixed panel window with the style pushed.
void begin_panel(const char* id, const PanelStyle& style) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.inner_margin);
  // Zero rounding keeps the panel square against the window edges.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.stroke.width);
  const Color fill = style.fill.value_or(current_theme_style().panel_fill);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(style.stroke.color));
  ImGui::Begin(id, nullptr, kPanelFlags);
}

void end_panel() {
  ImGui::End();
  // These counts must match the two colours and three variables pushed in begin_panel.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

}  // namespace

float top_panel(const char* id, const PanelStyle& style, const std::function<void()>& content) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  // Height 0: ImGui fits the height to the content.
  ImGui::SetNextWindowSize({viewport->WorkSize.x, 0.0f});
  begin_panel(id, style);
  content();
  // Read before End, while the panel is still the current window.
  const float height = ImGui::GetWindowHeight();
  end_panel();
  return height;
}

void central_panel(const char* id, float top, const PanelStyle& style,
                   const std::function<void()>& content) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos({viewport->WorkPos.x, viewport->WorkPos.y + top});
  // The max keeps the height from going negative: with a work height of 500 and a top of 520, the
  // height is 0, not −20.
  ImGui::SetNextWindowSize({viewport->WorkSize.x, std::max(viewport->WorkSize.y - top, 0.0f)});
  begin_panel(id, style);
  content();
  end_panel();
}

void vertical_scroll_area(const char* id, const std::function<void()>& content) {
  // A size of {0, 0} fills the remaining region; false draws no border.
  ImGui::BeginChild(id, {0.0f, 0.0f}, false, ImGuiWindowFlags_None);
  content();
  ImGui::EndChild();
}

}  // namespace j4::ui
