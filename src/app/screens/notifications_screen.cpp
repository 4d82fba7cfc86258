#include "app/screens/notifications_screen.hpp"

#include "core/util/local_time.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void draw_notifications_screen(std::vector<core::store::TrackedNotification> rows) {
  for (const auto& row : rows) {
    theme::surface_frame(
        [&] {
          theme::label(row.app_label);
          theme::wrapped_label(row.title);
          theme::wrapped_label(core::format_local_time(row.posted_at_ms), theme::TextStyle::Small);
        },
        theme::FrameWidth::Fill);
    theme::add_space(8);
  }
}

}  // namespace j4::app
