#include "app/status_line_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/controls.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"

namespace j4::app {
namespace {

// Narrows the layout region's right edge by `points` for the lifetime of the
// object, so that wrapped content leaves room beside it.
class NarrowedRegion {
 public:
  explicit NarrowedRegion(float points)
      : window_(ImGui::GetCurrentWindow()),
        content_max_(window_->ContentRegionRect.Max.x),
        work_max_(window_->WorkRect.Max.x) {
    window_->ContentRegionRect.Max.x -= points;
    window_->WorkRect.Max.x -= points;
  }
  ~NarrowedRegion() {
    window_->ContentRegionRect.Max.x = content_max_;
    window_->WorkRect.Max.x = work_max_;
  }
  NarrowedRegion(const NarrowedRegion&) = delete;
  NarrowedRegion& operator=(const NarrowedRegion&) = delete;

 private:
  ImGuiWindow* window_;
  float content_max_;
  float work_max_;
};

}  // namespace

void draw_status_line(StatusLine& line) {
  if (!line.text) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Room for the button on the card's right, however long the text wraps.
  const float button_room =
      ImGui::CalcTextSize(kDismissLabel).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  {
    NarrowedRegion narrowed(button_room);
    ui::tone_card(line.tone, *line.text);
  }
  ImGui::SameLine();
  if (ui::button(kDismissLabel)) clear_status(line);
  ui::add_space(8);
}

void draw_status_card(const StatusLine& line) {
  if (!line.text) return;
  ui::tone_card(line.tone, *line.text);
  ui::add_space(8);
}

}  // namespace j4::app
