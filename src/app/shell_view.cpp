// DesktopApp's drawing step: the top panel with the navigation row and the
// central panel with the current screen.

#include <imgui.h>

#include <string>
#include <type_traits>
#include <variant>

#include "app/central_panel_plan.hpp"
#include "app/desktop_app.hpp"
#include "app/nav_bar.hpp"
#include "app/screen_bodies.hpp"
#include "app/screens/diagnostics_section.hpp"
#include "app/status_line_view.hpp"
#include "core/util/always_false.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"
#include "ui/panels.hpp"
#include "ui/style.hpp"

namespace j4::app {
namespace {

// ImGui keeps a scroll position per scroll area id: one id per screen, so that
// scrolling one list does not move another screen's.
std::string scroll_area_id(Screen screen) {
  return "screen_body_" + std::to_string(static_cast<int>(screen));
}

void draw_central_panel(DesktopApp& app) {
  const PanelFacts facts{
      .has_notifications = !app.history().notifications.empty(),
      .has_deliveries = !app.history().deliveries.empty(),
      .has_mesh_status = app.mesh_status() != nullptr,
      .has_relay_state = app.relay_state() != nullptr,
  };
  for (const auto& block : central_panel_blocks(app.screen(), facts)) {
    std::visit(
        [&](const auto& b) {
          using B = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<B, panel_block::StatusLine>) {
            draw_status_line(app.status());
          } else if constexpr (std::is_same_v<B, panel_block::Header>) {
            ui::screen_header(b.title, b.subtitle);
          } else if constexpr (std::is_same_v<B, panel_block::Card>) {
            ui::tone_card(b.tone, b.text);
          } else if constexpr (std::is_same_v<B, panel_block::Diagnostics>) {
            draw_diagnostics_section(app.diagnostics());
          } else if constexpr (std::is_same_v<B, panel_block::Separator>) {
            ImGui::Separator();
          } else if constexpr (std::is_same_v<B, panel_block::Body>) {
            if (b.scrolls) {
              ui::vertical_scroll_area(scroll_area_id(app.screen()).c_str(),
                                       [&] { draw_screen_body(app, b.body); });
            } else {
              draw_screen_body(app, b.body);
            }
          } else {
            static_assert(core::kAlwaysFalse<B>, "unhandled alternative");
          }
        },
        block);
  }
}

ui::PanelStyle panel_style(ImVec2 inner_margin) {
  ui::PanelStyle style;
  style.inner_margin = inner_margin;
  return style;
}

}  // namespace

void DesktopApp::draw(ui::FrameContext&) {
  take_update_result();
  ui::apply_theme();

  std::optional<Screen> clicked;
  const float top = ui::top_panel("navigation", panel_style({8, 2}), [&] {
    ui::add_space(8);
    clicked = draw_nav_bar(screen());
    ui::add_space(8);
  });
  if (clicked) select_screen(*clicked);

  ui::central_panel("screen", top, panel_style({8, 8}), [&] { draw_central_panel(*this); });
}

}  // namespace j4::app
