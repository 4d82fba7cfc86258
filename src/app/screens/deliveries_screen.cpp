#include "app/screens/deliveries_screen.hpp"

#include "core/util/local_time.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void draw_deliveries_screen(std::vector<core::store::IngestLogEntry> rows) {
  for (const auto& row : rows) {
    theme::surface_frame(
        [&] {
          theme::label(row.source_app);
          theme::wrapped_label(row.title, theme::TextStyle::Small);
          theme::wrapped_label(core::format_local_time(row.at_ms), theme::TextStyle::Small);
        },
        theme::FrameWidth::Fill);
    theme::add_space(8);
  }
}

}  // namespace j4::app
